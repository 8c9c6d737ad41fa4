// Set in every test program before any test runs, and inherited by the
// programs a test starts: the clerk's state (the requests whose outcome a
// remote run could not learn) goes to a folder of the test program's own
// rather than the home folder, so that no test meets another's, and a tier
// that went away is asked again for 2 s rather than a clerk's 30 s. A test
// that needs its own sets them itself.
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

std::string& StateFolder() {
  static std::string folder;
  return folder;
}

const bool kTestEnvironmentSet = [] {
  char name[] = "/tmp/tq-test-state-XXXXXX";
  if (mkdtemp(name) != nullptr) {
    StateFolder() = name;
    setenv("XDG_STATE_HOME", name, 1);
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(StateFolder(), ignored);
    });
  }
  setenv("TQ47150_TIER_RIDE_OUT", "2", 1);
  return true;
}();

}  // namespace
