// Set in every test program before any test runs, and inherited by the
// programs a test starts: the clerk's state (the requests whose outcome a
// remote run could not learn) goes to the build tree rather than the home
// folder, and a tier that went away is asked again for 2 s rather than a
// clerk's 30 s. A test that needs its own sets them itself.
#include <cstdlib>

namespace {

const bool kTestEnvironmentSet = [] {
  setenv("XDG_STATE_HOME", TQ_TEST_STATE_DIR, 1);
  setenv("TQ47150_TIER_RIDE_OUT", "2", 1);
  return true;
}();

}  // namespace
