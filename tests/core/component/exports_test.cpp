/*
 * Runs nm on the built library, gathers the names it defines for dynamic linking and compares them
 * with a fixed set, so both an extra and a missing symbol fail the test.
 */
#include "temp_home.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>

// Any program can load the component: exactly its C functions are visible.
TEST(CoreComponentLibrary, ExportsOnlyTheCInterface) {
  const auto lib = nimbar::test::binaryDir() / "libzarn_core.so";
  const std::string command = "nm -D --defined-only " + lib.string();
  FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::set<std::string> names;
  char line[512];
  while (std::fgets(line, sizeof line, pipe)) {
    std::string text(line);
    // A line such as "0000000000001234 T name" splits at its last space: the name follows it and
    // the type letter stands just before.
    const auto last = text.find_last_of(' ');
    std::string name = text.substr(last + 1);
    while (!name.empty() && (name.back() == '\n' || name.back() == '\r')) name.pop_back();
    const char type = text.size() > last - 1 ? text[last - 1] : ' ';
    if (type == 'A') continue;  // version-node markers, not symbols
    names.insert(name);
  }
  // pclose gives the exit status of nm, so a failed run stops here.
  ASSERT_EQ(::pclose(pipe), 0);
  const std::set<std::string> expected = {
      "zarn_core_contract_version",        "zarn_core_checksum_project_nimbar_json",
      "zarn_core_checksum_zstd_stream_new", "zarn_core_checksum_zstd_stream_feed",
      "zarn_core_project_nimbar_json",     "zarn_core_zstd_stream_new",
      "zarn_core_zstd_stream_clone",       "zarn_core_zstd_stream_free",
      "zarn_core_zstd_stream_feed",        "zarn_core_buffer_from_bytes",
      "zarn_core_buffer_free",
  };
  EXPECT_EQ(names, expected);
}
