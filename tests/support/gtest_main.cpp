// The main of every GoogleTest binary. A suite whose set-up failed (a simulator that did not
// start, a fixture file that could not be written) makes GoogleTest skip its tests; CTest
// would then count them as skipped rather than failed. Each such test is failed instead, so a
// broken set-up can never pass as a run with nothing to do.
#include <gtest/gtest.h>

namespace {

class Failed_Suite_Setup_Listener : public testing::EmptyTestEventListener {
 public:
  void OnTestStart(const testing::TestInfo&) override {
    const testing::TestSuite* suite = testing::UnitTest::GetInstance()->current_test_suite();
    if (suite != nullptr && suite->ad_hoc_test_result().Failed())
      ADD_FAILURE() << "the test suite's set-up failed; see the failure above";
  }
};

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  testing::UnitTest::GetInstance()->listeners().Append(new Failed_Suite_Setup_Listener);
  return RUN_ALL_TESTS();
}
