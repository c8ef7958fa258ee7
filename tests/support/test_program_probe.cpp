// Tests that pass, are skipped or fail on purpose, and one killed while it
// holds a mounted image: test_program_test.cpp runs them one at a time to see
// what a test program does with each. CTest never runs this program itself.
#include "mounted_image.h"

#include <signal.h>
#include <unistd.h>

#include <iostream>

namespace wrenfold::testing {
namespace {

TEST(Probe, Passes)
{
}

TEST(Probe, IsSkipped)
{
    GTEST_SKIP() << "the probe's own\nreason";
}

TEST(Probe, FailsQuotingASkip)
{
    ADD_FAILURE() << "[  SKIPPED ] Probe.FailsQuotingASkip";
}

TEST(Probe, FailsThenIsSkipped)
{
    ADD_FAILURE() << "a failure first";
    GTEST_SKIP() << "then a skip";
}

struct KindCase {
    const char* name;
    FileSystemKind kind;
};

class ProbeImage : public ::testing::TestWithParam<KindCase> {};

// Says where the image is mounted, then is killed as a test at its time limit is.
TEST_P(ProbeImage, IsKilledHoldingIt)
{
    const MountedImage image(GetParam().kind);
    WRENFOLD_REQUIRE_MOUNTED(image);
    std::cout << "mounted at " << image.mountPoint() << std::endl;
    ::kill(::getpid(), SIGKILL);
}

INSTANTIATE_TEST_SUITE_P(EachFileSystem, ProbeImage,
                         ::testing::Values(KindCase{"Xfs", FileSystemKind::Xfs}, KindCase{"Ntfs", FileSystemKind::Ntfs},
                                           KindCase{"Exfat", FileSystemKind::Exfat},
                                           KindCase{"Fat32", FileSystemKind::Fat32}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace wrenfold::testing
