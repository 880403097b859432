// After every test of this folder, the Linux layer's state that a test may
// change and a later test would see is put back: the holders' scan and its
// roots, the reasons' notes, and every other root a test points at a fake
// tree. So each test meets the layer as the first one does, whichever ran
// before it (scripts/test runs this program whole in a shuffled order; ctest
// runs each test alone).
#include <gtest/gtest.h>

#include "platform/linux/below_dev_testing.h"
#include "platform/linux/kernel_terminal_testing.h"
#include "platform/linux/lasting_names_testing.h"
#include "platform/linux/port_discovery_testing.h"
#include "platform/linux/port_holders_testing.h"
#include "platform/linux/port_report_testing.h"
#include "platform/linux/usb_modems_testing.h"

namespace {

class FreshLayer : public ::testing::EmptyTestEventListener {
  void OnTestEnd(const ::testing::TestInfo &) override {
    ForgetPortHoldersForTesting();
    ForgetPortReportForTesting();
    SetSysfsRootForTesting(nullptr);
    SetDevRootForTesting(nullptr);
    SetLastingNamesDirForTesting(nullptr);
    SetKernelTerminalRootsForTesting(nullptr, nullptr);
    SetUsbModemPathsForTesting(nullptr);
  }
};

// Before main, so that no test runs without it; gtest owns it from here.
const bool Installed =
    (::testing::UnitTest::GetInstance()->listeners().Append(new FreshLayer),
     true);

}  // namespace
