#pragma once
// Command-line options shared by the benchmark programs: each program lists its options as
// --name=value with a default and one line of help; --help, or an option it does not know,
// prints the usage and ends the program.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <thread>
#include <vector>

struct BenchOption {
  std::string name;   // without the leading dashes
  std::string value;  // the default until the command line sets it
  std::string help;
};

class BenchArgs {
 public:
  BenchArgs(std::string summary, std::vector<BenchOption> options)
      : summary_(std::move(summary)), options_(std::move(options)) {}

  // Reads argv; prints the usage and exits (0 for --help, 2 otherwise) on anything unknown.
  void Parse(int argc, char** argv) {
    program_ = argc > 0 ? std::filesystem::path(argv[0]).filename().string() : "bench";
    for (int i = 1; i < argc; ++i) {
      const std::string arg = argv[i];
      if (arg == "--help" || arg == "-h") Usage(0);
      const size_t eq = arg.find('=');
      if (arg.rfind("--", 0) != 0 || eq == std::string::npos) Usage(2, arg);
      BenchOption* option = Find(arg.substr(2, eq - 2));
      if (!option) Usage(2, arg);
      option->value = arg.substr(eq + 1);
    }
  }

  std::string Text(const std::string& name) const { return FindConst(name).value; }

  // One of the words given, or the usage when the text is another.
  std::string Choice(const std::string& name, std::initializer_list<const char*> words) const {
    const std::string& text = FindConst(name).value;
    for (const char* word : words)
      if (text == word) return text;
    const_cast<BenchArgs*>(this)->Usage(2, "--" + name + "=" + text);
  }

  // A positive number, or the usage when the text is not one.
  double Number(const std::string& name) const {
    const std::string& text = FindConst(name).value;
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    if (text.empty() || *end != '\0' || !(v > 0.0) || v > 1e9)
      const_cast<BenchArgs*>(this)->Usage(2, "--" + name + "=" + text);
    return v;
  }

  // A positive whole number, or the usage when the text is not one.
  size_t Count(const std::string& name) const {
    const std::string& text = FindConst(name).value;
    char* end = nullptr;
    const unsigned long long v = std::strtoull(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || v == 0)
      const_cast<BenchArgs*>(this)->Usage(2, "--" + name + "=" + text);
    return size_t(v);
  }

 private:
  [[noreturn]] void Usage(int code, const std::string& bad = "") {
    if (!bad.empty())
      std::fprintf(stderr, "%s: unknown or bad argument '%s'\n\n", program_.c_str(), bad.c_str());
    std::fprintf(code ? stderr : stdout, "%s\n\nUsage: %s [options]\n", summary_.c_str(), program_.c_str());
    for (const BenchOption& o : options_)
      std::fprintf(code ? stderr : stdout, "  --%s=<%s>  %s\n", o.name.c_str(), o.value.c_str(),
                   o.help.c_str());
    std::exit(code);
  }
  BenchOption* Find(const std::string& name) {
    for (BenchOption& o : options_)
      if (o.name == name) return &o;
    return nullptr;
  }
  const BenchOption& FindConst(const std::string& name) const {
    for (const BenchOption& o : options_)
      if (o.name == name) return o;
    std::abort();  // a program asking for an option it did not declare
  }

  std::string summary_;
  std::vector<BenchOption> options_;
  std::string program_;
};

// "All workers" is the machine's hardware threads.
inline int HardwareThreads() { return int(std::max(1u, std::thread::hardware_concurrency())); }

// The folder of the running program (the build folder), where outputs go unless told otherwise.
inline std::filesystem::path ProgramFolder() {
  std::error_code ec;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::current_path() : self.parent_path();
}
