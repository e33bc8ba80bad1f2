#include "kernel_core/mailbox.h"

#include <gtest/gtest.h>

namespace tarn::core {
namespace {

TEST(MailboxTest, Builds) {
    FixedMailbox box;
    EXPECT_EQ(box.size(), 0u);
}

}  // namespace
}  // namespace tarn::core
