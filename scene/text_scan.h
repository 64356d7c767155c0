#pragma once
// Small character scanners for 8-bit text (char) and their UTF-16 twins (char16_t, named
// TextScanW_*): one template each, instantiated for both character types.
//
// Positions are 0-based and -1 means not found (also for a null text or a negative start).
// Scanners marked "to terminator" replace a length of 0 or less by the text's length up to
// its zero; the others use the length as given. Nothing at or past the length is read.

template <class C> int TextScan_FindChar(C ch, const C* text, int length, int pos);
// First position at or after pos that is not ch.
template <class C> int TextScan_SkipChar(C ch, const C* text, int length, int pos);
// The first `open` at or after pos; *span reaches its matching `close` (depth counted, both
// included), 0 when unbalanced.
template <class C> int TextScan_FindPair(int* span, const C* text, int length, int pos, C open, C close);
// The first quote at or after pos; *span reaches the next quote (both included), 0 when none follows.
template <class C> int TextScan_FindQuoted(int* span, const C* text, int length, int pos, C quote);
// To terminator, both. A match ending at the last character counts; an empty pattern is never found.
template <class C>
int TextScan_FindString(const C* text, int textLength, int pos, const C* pattern, int patternLength);

// To terminator. Identifier characters are A-Z, a-z and _; number characters +, - and 0-9;
// word characters 0-9, A-Z, a-z and _.
template <class C> int TextScan_FindIdentStart(const C* text, int length, int pos);
template <class C> int TextScan_FindIdentEnd(const C* text, int length, int pos);
template <class C> int TextScan_FindNumberStart(const C* text, int length, int pos);
template <class C> int TextScan_FindNumberEnd(const C* text, int length, int pos);
template <class C> int TextScan_FindWordEnd(const C* text, int length, int pos);

// To terminator, both: a set length that counts the set's own zero makes zero a member.
template <class C> int TextScan_FindInSet(const C* set, int setLength, const C* text, int length, int pos);
// First position at or after start whose character is not in the set (start itself for an empty set).
template <class C> int TextScan_FindNotInSet(const C* set, int setLength, const C* text, int end, int start);

// Copy the span found as by FindPair / FindQuoted into buffer, leaving out its first and last
// character unless kept, at most `capacity` characters when capacity > 0, then a zero (so up
// to capacity + 1 characters are written). *start and *span report the span. Return the
// buffer, or null when there is no complete span. Text to terminator.
template <class C>
C* TextScan_CopyPair(int* start, int* span, C* buffer, const C* text, int capacity, int textLength, int pos,
                     C open, C close, int keepOpen, int keepClose);
template <class C>
C* TextScan_CopyQuoted(int* start, int* span, C* buffer, const C* text, int capacity, int textLength, int pos,
                       C quote, int keepOpen, int keepClose);

// ---- UTF-16 twins ----
inline constexpr auto* TextScanW_FindChar = &TextScan_FindChar<char16_t>;
inline constexpr auto* TextScanW_SkipChar = &TextScan_SkipChar<char16_t>;
inline constexpr auto* TextScanW_FindPair = &TextScan_FindPair<char16_t>;
inline constexpr auto* TextScanW_FindQuoted = &TextScan_FindQuoted<char16_t>;
inline constexpr auto* TextScanW_FindString = &TextScan_FindString<char16_t>;
inline constexpr auto* TextScanW_FindIdentStart = &TextScan_FindIdentStart<char16_t>;
inline constexpr auto* TextScanW_FindIdentEnd = &TextScan_FindIdentEnd<char16_t>;
inline constexpr auto* TextScanW_FindNumberStart = &TextScan_FindNumberStart<char16_t>;
inline constexpr auto* TextScanW_FindNumberEnd = &TextScan_FindNumberEnd<char16_t>;
inline constexpr auto* TextScanW_FindWordEnd = &TextScan_FindWordEnd<char16_t>;
inline constexpr auto* TextScanW_FindInSet = &TextScan_FindInSet<char16_t>;
inline constexpr auto* TextScanW_FindNotInSet = &TextScan_FindNotInSet<char16_t>;
inline constexpr auto* TextScanW_CopyPair = &TextScan_CopyPair<char16_t>;
inline constexpr auto* TextScanW_CopyQuoted = &TextScan_CopyQuoted<char16_t>;
