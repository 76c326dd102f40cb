// The tool catalogue: which tools each combination of the switches lists, in
// which order, and the written form of the definitions the assistant reads.
#include "mcp/catalogue.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tarnel::mcp {
namespace {

// Checks the catalogue built from each set of switches in two ways: first the tool names in order,
// then the exact JSON of chosen definitions. Both tests go through tool_catalogue_for; the first
// reduces the result to names with the helper here, the second picks entries by position and so
// relies on the order the first one pins down. Names and texts are spelled out in full, so a
// reworded description or a moved tool fails here until the expectation is changed too.
std::vector<std::string> names(const Json& catalogue) {
  std::vector<std::string> out;
  for (const auto& tool : catalogue) out.push_back(tool["name"]);
  return out;
}

TEST(ToolCatalogue, SwitchesDecideTheList) {
  const std::vector<std::string> read = {"search_files", "get_file", "list_review_queue", "get_summary"};
  const std::vector<std::string> write = {"approve_suggestion", "reject_suggestion", "undo_rename"};
  // Takes its first list by value, so appending leaves read unchanged for the cases that follow.
  auto join = [](std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  struct Case {
    store::AssistantSettings switches;
    std::vector<std::string> expected;
  } cases[] = {
      {{false, false, false}, read},
      {{true, false, false}, read},  // "enabled" plays no part in the list
      {{false, true, false}, join(read, {"read_document_text"})},
      {{false, false, true}, join(read, write)},
      {{true, true, true}, join(join(read, {"read_document_text"}), write)},
  };
  for (const auto& c : cases) {
    Json catalogue = tool_catalogue_for(c.switches);
    EXPECT_EQ(names(catalogue), c.expected);
    for (const auto& tool : catalogue) EXPECT_TRUE(catalogue_has(catalogue, tool["name"].get<std::string>()));
  }
  // Default settings must leave document text off, and an empty name must match no tool.
  EXPECT_FALSE(catalogue_has(tool_catalogue_for({}), "read_document_text"));
  EXPECT_FALSE(catalogue_has(tool_catalogue_for({}), ""));
}

TEST(ToolCatalogue, WrittenForm) {
  // With every switch on there are eight entries: 0 to 3 read, 4 is read_document_text, 5 to 7
  // write. Hence index 3 is get_summary and 6 is reject_suggestion.
  Json catalogue = tool_catalogue_for({true, true, true});
  EXPECT_EQ(
      write_compact(catalogue[3]),
      R"({"annotations":{"openWorldHint":false,"readOnlyHint":true},"description":"Overview: counts of )"
      R"(processed, renamed, and review files, watched folders, and whether monitoring is paused.",)"
      R"("inputSchema":{"properties":{},"type":"object"},"name":"get_summary"})");
  // A tool that changes something spells out four hints, where the read-only one above has two.
  EXPECT_EQ(write_compact(catalogue[6]),
            R"({"annotations":{"destructiveHint":false,"idempotentHint":false,"openWorldHint":false,)"
            R"("readOnlyHint":false},"description":"Keep the file's original name and remove it from the )"
            R"(review queue.","inputSchema":{"properties":{"id":{"type":"integer"}},"required":["id"],)"
            R"("type":"object"},"name":"reject_suggestion"})");

  // A const reference, so looking up a member cannot insert it and alter what is checked next.
  const Json& search = catalogue[0]["inputSchema"];
  // With no mandatory argument the key is left out altogether, not written as an empty array.
  EXPECT_FALSE(search.contains("required"));
  EXPECT_EQ(write_compact(search["properties"]["limit"]),
            R"({"default":20,"maximum":100,"minimum":1,"type":"integer"})");
  EXPECT_EQ(write_compact(search["properties"]["status"]),
            R"({"enum":["renamed","review","skipped","failed","rejected","undone"],"type":"string"})");
  // The order is alphabetical by key, so "query" comes fifth.
  std::vector<std::string> argument_order;
  for (const auto& [key, _] : search["properties"].items()) argument_order.push_back(key);
  EXPECT_EQ(argument_order,
            (std::vector<std::string>{"date_from", "date_to", "document_type", "limit", "query", "status"}));
  EXPECT_EQ(search["properties"]["query"]["description"],
            "Words that must all appear, e.g. \"maple purchase\" or \"telus\".");

  EXPECT_EQ(write_compact(catalogue[4]["inputSchema"]),
            R"({"properties":{"id":{"type":"integer"},"max_chars":{"default":8000,"maximum":30000,)"
            R"("minimum":200,"type":"integer"}},"required":["id"],"type":"object"})");
  for (const auto& tool : catalogue) {
    EXPECT_FALSE(tool.contains("title"));
    EXPECT_FALSE(tool.contains("outputSchema"));
  }
}

}  // namespace
}  // namespace tarnel::mcp
