/*
 * Turns the command line into a DemoOptions and holds the usage text. ParseDemoOptions goes
 * through the arguments once, takes each option's value from the same or the following argument,
 * and has numbers checked by ReadNumber. Every mistake is thrown as std::invalid_argument with a
 * message for the user. Help and version are only recorded as flags for the caller to act on.
 */
#include "demo_db/demo_options.h"

#include <charconv>
#include <stdexcept>

namespace tq::demo {

// The defaults named here are repeated by hand from DemoSize and from WriteBranch, so a change
// there has to be made here too.
const char* const kDemoUsage =
    "usage: tq-demo-db [OPTIONS] [FILE]\n"
    "Makes a demo database: a SQLite file (FILE, default demo.db), or with\n"
    "--connect the MariaDB database a connection string names (it must exist).\n"
    "The natural first run is month 9405 as user DEMO of branch 01.\n"
    "\n"
    "  --connect CONN          e.g. \"Driver=MariaDB;Server=127.0.0.1;Database=tq;Uid=clerk\"\n"
    "  --write-connect DIR     write DIR/connect.TXT (Big5) for this database; a SQLite\n"
    "                          file inside DIR is named relative to DIR\n"
    "  --replace               drop the tables if they exist and make them anew\n"
    "  --branches N            branches 01..N (default 2)\n"
    "  --classes N             open classes per branch (default 16 in 01, 2 in the others)\n"
    "  --students-per-class N  (default 20)\n"
    "  --seed N                another deterministic data set (default 9405)\n"
    "  -h, --help              print this text\n"
    "  --version               print the program's version\n";

namespace {

// The whole text must be digits: an empty text, a sign, a blank or a tail as in 12x is refused,
// and so is a number too big for 64 bits. Both limits are allowed values.
uint64_t ReadNumber(const std::string& option, const std::string& text, uint64_t low, uint64_t high) {
  uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value < low || value > high) {
    throw std::invalid_argument(option + " needs a whole number from " + std::to_string(low) + " to " +
                                std::to_string(high) + ", not \"" + text + "\"");
  }
  return value;
}

}  // namespace

DemoOptions ParseDemoOptions(const std::vector<std::string>& args) {
  DemoOptions options;
  bool fileGiven = false;
  for (size_t i = 0; i < args.size(); ++i) {
    std::string arg = args[i];
    std::string value;
    bool hasValue = false;
    if (arg.rfind("--", 0) == 0) {
      // Splits at the first equals sign only, so --connect=Driver=MariaDB;Database=tq keeps the
      // signs inside its value.
      if (const size_t eq = arg.find('='); eq != std::string::npos) {
        value = arg.substr(eq + 1);
        arg = arg.substr(0, eq);
        hasValue = true;
      }
    }
    // Moves the loop index on when it takes the following argument, so call it once per option.
    // That argument is taken as it is, even if it begins with a dash.
    auto next = [&]() -> std::string {
      if (hasValue) return value;
      if (i + 1 >= args.size()) throw std::invalid_argument(arg + " needs a value");
      return args[++i];
    };
    if (arg == "--help" || arg == "-h") {
      options.help = true;
    } else if (arg == "--version") {
      options.version = true;
    } else if (arg == "--replace") {
      options.replace = true;
    } else if (arg == "--connect") {
      options.connect = next();
      if (options.connect.empty()) throw std::invalid_argument("--connect needs a connection string");
    } else if (arg == "--write-connect") {
      options.writeConnectDir = next();
      if (options.writeConnectDir.empty()) throw std::invalid_argument("--write-connect needs a folder");
    } else if (arg == "--branches") {
      // The upper limit keeps the branch number at two digits and the cast to int within range.
      options.size.branches = static_cast<int>(ReadNumber(arg, next(), 1, 99));
    } else if (arg == "--classes") {
      options.size.classes = static_cast<int>(ReadNumber(arg, next(), 1, 9999));
    } else if (arg == "--students-per-class") {
      options.size.studentsPerClass = static_cast<int>(ReadNumber(arg, next(), 1, 9999));
    } else if (arg == "--seed") {
      options.size.seed = ReadNumber(arg, next(), 0, UINT64_MAX);
    } else if (arg.rfind("-", 0) == 0 && arg != "-") {
      // Must come after all known options. A single dash is not an option and is taken as the
      // FILE.
      throw std::invalid_argument("unknown option " + arg);
    } else if (fileGiven) {
      throw std::invalid_argument("only one FILE may be given");
    } else {
      options.file = arg;
      fileGiven = true;
    }
  }
  // Checked after the loop, so the order of FILE and --connect does not matter.
  if (fileGiven && !options.connect.empty()) throw std::invalid_argument("give either FILE or --connect, not both");
  return options;
}

}  // namespace tq::demo
