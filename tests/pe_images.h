// The PE images built for the tests of the version resource reader
// (tests/pe_images/pe_images.cmake), with the skip where the build found no
// tools to make them.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

// A test of the built images. Where the build could not make them it is
// skipped with the tools it lacked named; under CI=true it fails instead.
class PeImagesTest : public testing::Test {
 protected:
  void SetUp() override {
#ifndef QUILLAN_PE_IMAGES
    const char* ci = std::getenv("CI");
    std::string reason = "the PE test images need " QUILLAN_PE_TOOLS_MISSING
                         ", which the build did not find (.ci/install-tools --test, then"
                         " configure the build again)";
    if (ci != nullptr && std::string(ci) == "true") FAIL() << reason << " (CI=true)";
    GTEST_SKIP() << reason;
#endif
  }

  // The path of the built image `name`.
  static std::string Image(const std::string& name) {
#ifdef QUILLAN_PE_IMAGES
    return std::string(QUILLAN_PE_IMAGES) + "/" + name;
#else
    return name;
#endif
  }
};
