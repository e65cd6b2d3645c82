/*
 * Test entry point: creates the isolated root before the tests run and deletes it afterwards.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "tools/testsupport/isolated_env.h"

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    const std::string root = testsupport::isolated_root();
    int result = RUN_ALL_TESTS();
    std::error_code ignored;
    // The error_code overload keeps a failed cleanup from throwing or changing the exit code.
    std::filesystem::remove_all(root, ignored);
    return result;
}
