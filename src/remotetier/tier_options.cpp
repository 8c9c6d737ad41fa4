/*
 * Turns the tier's command line into a TierOptions, and the environment's settings into arguments
 * of the same form. ParseTierOptions walks its arguments once from left to right and a later value
 * overwrites an earlier one, which is why EnvironmentOptions' result has to stand in front of the
 * command line's own arguments. The checks that need more than one option wait until the walk is
 * over. A fault leaves as std::invalid_argument with a text for the user; nothing is printed here,
 * and no file or socket is opened.
 */
#include "remotetier/tier_options.h"
#include "common/text_helpers.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstdlib>
#include <stdexcept>

namespace tq::tier {

// The defaults in parentheses are typed by hand and repeat the initialisers of TierOptions, so a
// default changed there must be changed here as well.
const char* const kTierUsage =
    "usage: tq-remote-tier --connect \"DIRECT CONNECTION STRING\" --signing-file PATH [OPTIONS]\n"
    "  --listen HOST:PORT         where to listen (127.0.0.1:8470); port 0 takes any free port\n"
    "  --connect TEXT             the database, as connect.TXT of the direct mode names it\n"
    "  --signing-file PATH        the signing file (Big5): line 1 the weights, line 2 the key; the\n"
    "                             head office's, accepted for every branch\n"
    "  --branch-keys DIR          DIR/<branch code>.rpt is that branch's own signing file, accepted\n"
    "                             for that branch alone (-20003 for another branch or a read across\n"
    "                             branches)\n"
    "  --tls-cert FILE --tls-key FILE   https with this certificate (PEM) and key\n"
    "  --statement-timeout SECONDS      a statement running longer is cancelled (30)\n"
    "  --threads N                requests served at once, each on its own connection (16)\n"
    "  --queue-wait SECONDS       a request that waited longer for a thread is answered 503, not run (60)\n"
    "  --request-memory MIB       request bytes held in memory for all connections together; past it a\n"
    "                             request is answered 503 (64)\n"
    "  --connections-per-address N  open connections from one address; more are answered 503 (128)\n"
    "  --raw-statements           also serve the statement-at-a-time operations of older clients\n"
    "                             (/proc_data, /Qry_Data, /lease/acquire, /lease/release): whoever\n"
    "                             holds the signing file can then run any SQL on the database\n"
    "  --no-raw-statements        the default: refuse them with -20014; only this version's named\n"
    "                             reads (/read), class runs (/run_class), dry runs (/run_classes) and\n"
    "                             stops (/run_stopped) are served, so that no client's SQL reaches the\n"
    "                             database\n"
    "Each option may also come from the environment, as the service sets it from tier.conf:\n"
    "  TQ_TIER_LISTEN, TQ_TIER_CONNECT, TQ_TIER_SIGNING_FILE, TQ_TIER_BRANCH_KEYS, TQ_TIER_TLS_CERT,\n"
    "  TQ_TIER_TLS_KEY, TQ_TIER_STATEMENT_TIMEOUT, TQ_TIER_THREADS, TQ_TIER_QUEUE_WAIT,\n"
    "  TQ_TIER_REQUEST_MEMORY, TQ_TIER_CONNECTIONS_PER_ADDRESS, TQ_TIER_RAW_STATEMENTS (yes);\n"
    "  the command line wins.\n"
    "Operations: POST /read, /run_class, /run_classes, /run_stopped (signed, with an HMAC-SHA256 under the whole\n"
    "signing file, a time stamp within 5 minutes and a request ID; a class request asked again\n"
    "with its ID is answered with its first outcome), POST /proc_data, /Qry_Data, /lease/acquire,\n"
    "/lease/release (statement at a time, for older clients, with --raw-statements only), GET /health.\n"
    "SIGTERM finishes the requests in flight (10 s at most, then ends their statements) and exits 0.\n"
    "exit status: 0 stopped, 1 could not start (database, signing file, certificate, port), 2 bad usage,\n"
    "  3 stopped for an error (it could not go on serving, or requests were left unanswered)\n";

namespace {

struct EnvironmentSetting {
  const char* variable;
  const char* option;
};

// An option that takes a value can come from the environment only if it has a row here.
// TQ_TIER_RAW_STATEMENTS has none, because its option is a bare switch; EnvironmentOptions reads
// it separately.
constexpr EnvironmentSetting kEnvironmentSettings[] = {
    {"TQ_TIER_LISTEN", "--listen"},
    {"TQ_TIER_CONNECT", "--connect"},
    {"TQ_TIER_SIGNING_FILE", "--signing-file"},
    {"TQ_TIER_BRANCH_KEYS", "--branch-keys"},
    {"TQ_TIER_TLS_CERT", "--tls-cert"},
    {"TQ_TIER_TLS_KEY", "--tls-key"},
    {"TQ_TIER_STATEMENT_TIMEOUT", "--statement-timeout"},
    {"TQ_TIER_THREADS", "--threads"},
    {"TQ_TIER_QUEUE_WAIT", "--queue-wait"},
    {"TQ_TIER_REQUEST_MEMORY", "--request-memory"},
    {"TQ_TIER_CONNECTIONS_PER_ADDRESS", "--connections-per-address"},
};

// Accepts a value only if the whole text is a number from least to most, both included. std::stoi
// stops at the first character that does not fit, so the count of characters it used is compared
// with the length: "30s" gives 30 with 2 of 3 used and is refused.
int WholeNumber(const std::string& name, const std::string& value, int least, int most) {
  size_t used = 0;
  int number = 0;
  try {
    number = std::stoi(value, &used);
  } catch (const std::exception&) {
    // An empty text, one without digits and a number too large for int all throw; a count of 0
    // sends them to the same message as a number out of range.
    used = 0;
  }
  if (used == 0 || used != value.size() || number < least || number > most) {
    throw std::invalid_argument(name + " 需要 " + std::to_string(least) + " 到 " + std::to_string(most) +
                                " 的整數：" + value);
  }
  return number;
}

// The last colon parts host from port, so the colons inside an IPv6 address do no harm:
// "[::1]:8470" gives the host "::1" and the port 8470.
void ReadListen(TierOptions& options, const std::string& value) {
  // HOST:PORT, the host of an IPv6 address in brackets.
  const size_t colon = value.rfind(':');
  // An empty host is refused, so ":8470" is an error and not a way to ask for every address.
  if (colon == std::string::npos || colon == 0) throw std::invalid_argument("--listen 需要 HOST:PORT：" + value);
  std::string host = value.substr(0, colon);
  // The brackets go because inet_pton in ListensOnLoopbackOnly reads an address without them, and
  // TierServer puts them back for its address text. The size test leaves "[]" as it is, so the
  // host never becomes empty.
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  options.listenHost = host;
  options.listenPort = WholeNumber("--listen", value.substr(colon + 1), 0, 65535);
}

}  // namespace

TierOptions ParseTierOptions(const std::vector<std::string>& args) {
  TierOptions options;
  for (size_t i = 0; i < args.size(); ++i) {
    std::string name = args[i];
    if (name == "--help" || name == "-h") {
      options.help = true;
      // The walk goes on after a help option, so an argument that does not fit still throws even
      // beside --help.
      continue;
    }
    // Both switches are matched whole, before the split at '=', so "--raw-statements=yes" ends as
    // an unknown option. The last switch wins, which lets --no-raw-statements on the command line
    // undo the environment's yes.
    if (name == "--raw-statements" || name == "--no-raw-statements") {
      options.rawStatements = name == "--raw-statements";
      continue;
    }
    if (name.rfind("--", 0) != 0) throw std::invalid_argument("不認得的參數 " + name);
    std::string value;
    // Only the first '=' parts name from value, since a connection string has its own:
    // "--connect=A=1" gives the value "A=1".
    const size_t equals = name.find('=');
    if (equals != std::string::npos) {
      value = name.substr(equals + 1);
      name = name.substr(0, equals);
    } else {
      if (i + 1 >= args.size()) throw std::invalid_argument(name + " 需要一個值");
      // The next argument is the value whatever it looks like, even with dashes in front; moving i
      // on keeps the loop from reading it again as an option.
      value = args[++i];
    }
    if (name == "--listen") {
      ReadListen(options, value);
    } else if (name == "--connect") {
      options.connect = value;
    } else if (name == "--signing-file") {
      options.signingFile = value;
    } else if (name == "--branch-keys") {
      options.branchKeys = value;
    } else if (name == "--tls-cert") {
      options.tlsCert = value;
    } else if (name == "--tls-key") {
      options.tlsKey = value;
    } else if (name == "--statement-timeout") {
      options.statementTimeoutSeconds = WholeNumber(name, value, 1, 3600);
    } else if (name == "--threads") {
      options.threads = WholeNumber(name, value, 1, 256);
    } else if (name == "--queue-wait") {
      options.queueWaitSeconds = WholeNumber(name, value, 1, 3600);
    } else if (name == "--request-memory") {
      options.requestMemoryMiB = WholeNumber(name, value, 2, 65536);
    } else if (name == "--connections-per-address") {
      options.connectionsPerAddress = WholeNumber(name, value, 1, 4096);
    } else {
      throw std::invalid_argument("不認得的選項 " + name);
    }
  }
  // Help returns before the required options are checked, so that --help works alone.
  if (options.help) return options;
  if (options.connect.empty()) throw std::invalid_argument("需要 --connect（服務：tier.conf 的 TQ_TIER_CONNECT）");
  if (options.signingFile.empty()) {
    throw std::invalid_argument("需要 --signing-file（服務：tier.conf 的 TQ_TIER_SIGNING_FILE）");
  }
  // The two sides differ exactly when one of the pair is set without the other.
  if (options.tlsCert.empty() != options.tlsKey.empty()) {
    throw std::invalid_argument("--tls-cert 與 --tls-key 需同時使用");
  }
  return options;
}

std::vector<std::string> EnvironmentOptions() {
  std::vector<std::string> args;
  for (const EnvironmentSetting& setting : kEnvironmentSettings) {
    const char* value = std::getenv(setting.variable);
    // Joined with '=', a setting stays one argument and cannot swallow the one after it:
    // TQ_TIER_THREADS set to 8 becomes "--threads=8". The value itself is checked later, by
    // ParseTierOptions.
    if (value != nullptr && *value != '\0') args.push_back(std::string(setting.option) + "=" + value);
  }
  const char* raw = std::getenv("TQ_TIER_RAW_STATEMENTS");
  // Only the exact text "yes" switches raw statements on; "Yes" or "1" leaves them off.
  if (raw != nullptr && std::string(raw) == "yes") args.push_back("--raw-statements");
  return args;
}

// Judges the text alone and resolves no name. It expects the host as ReadListen leaves it: "[::1]"
// with its brackets would parse as no address and give false.
bool ListensOnLoopbackOnly(const std::string& host) {
  const std::string lower = AsciiLower(host);
  if (lower == "localhost") return true;
  in_addr v4{};
  if (inet_pton(AF_INET, host.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6{};
  if (inet_pton(AF_INET6, host.c_str(), &v6) == 1) {
    return IN6_IS_ADDR_LOOPBACK(&v6) || (IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127);
  }
  return false;
}

}  // namespace tq::tier
