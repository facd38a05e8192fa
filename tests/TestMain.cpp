/*
 * Sets up the private home before GoogleTest starts, then runs the tests.
 */
#include <gtest/gtest.h>

#include "TestFiles.h"

int main(int argc, char** argv) {
    const kvtest::PrivateHome home;
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
