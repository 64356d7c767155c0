// Returns 1 on every call and touches no other state.
int lunedra_tmp() { return 1; }
