// The interpreter tests share one process when they are run together (or shuffled): after
// every suite the workspace goes back to what init made and the default console is put
// back, so no suite sees the names, files or flags another one left.
#include <gtest/gtest.h>

#include "core/init.h"
#include "host/host.h"
#include "support/workspace_reset.h"

namespace {
class SuiteReset : public ::testing::EmptyTestEventListener {
    void OnTestProgramStart(const ::testing::UnitTest &) override {
        init();
        workspace_snapshot();
    }
    void OnTestSuiteEnd(const ::testing::TestSuite &) override {
        workspace_restore();
        set_host(nullptr);
    }
};

const bool registered = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new SuiteReset);
    return true;
}();
} // namespace
