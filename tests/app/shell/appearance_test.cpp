// The appearance portal's color-scheme as the shell reads it, in the forms
// ReadOne and the older Read send it.
#include "app/shell/appearance.h"

#include <gtest/gtest.h>

namespace tarnel::app::shell {
namespace {

TEST(PrefersDark, ReadsTheSchemeInAnyWrapping) {
  struct Case {
    const char* text;  // GVariant text form
    std::optional<bool> dark;
  };
  for (const Case& c :
       {Case{"uint32 1", true}, Case{"uint32 0", false}, Case{"uint32 2", false}, Case{"<uint32 1>", true},
        Case{"<<uint32 1>>", true}, Case{"<<uint32 2>>", false}, Case{"uint32 3", std::nullopt},
        Case{"'dark'", std::nullopt}, Case{"<int32 1>", std::nullopt}}) {
    GVariant* value = g_variant_parse(nullptr, c.text, nullptr, nullptr, nullptr);
    ASSERT_NE(value, nullptr) << c.text;
    EXPECT_EQ(prefers_dark(value), c.dark) << c.text;
    g_variant_unref(value);
  }
  EXPECT_EQ(prefers_dark(nullptr), std::nullopt);
}

}  // namespace
}  // namespace tarnel::app::shell
