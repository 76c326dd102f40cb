// Destination folder rules: the rule check, evaluation into a folder or a
// refusal, the root and system-folder guard (also through links), and the
// type-rule and organisation-name lookups.
#include "naming/destinations.h"

#include <gtest/gtest.h>

#include "documents_dir.h"

namespace tarnel::naming {
namespace {

namespace fs = std::filesystem;
using store::DocFields;

// Has no MLS number and no client name, which the refusal rows rely on. Filling in either one here
// would turn those rows into moves.
DocFields invoice() {
  DocFields f;
  f.document_type = "Invoice";
  f.vendor = "Telus";
  f.date = store::DocDate{2026, 10, 18};
  return f;
}

// Folds success and failure into one string so that a table row can hold either; the error text is
// compared word for word.
std::string check_message(std::string_view rule) {
  auto r = validate_folder_rule(rule);
  return r ? "ok" : r.error().message();
}

// Empty levels are not counted: "/a/b//c/d/e/f" is refused for its six named levels, not for the
// doubled slash. Detail names are case-sensitive, so {Year} is unknown although {year} is
// accepted. A level made only of dots is refused, but a leading dot before other text passes.
TEST(FolderRuleCheck, Table) {
  const std::pair<const char*, const char*> cases[] = {
      {"", "ok"},
      {"  \t ", "ok"},
      {"{year}\\{document_type}", "ok"},
      {"/Archive/{vendor}", "ok"},
      {"a/b/c/d/e", "ok"},
      {"a/b/c/d/e/f", "at most 5 folder levels"},
      {"/a/b//c/d/e/f", "at most 5 folder levels"},
      {"\\", "folder is empty"},
      {" / ", "cannot move files to the top of a drive or home folder"},
      {"//server/share", "network paths (//server/share) are not supported yet"},
      {"  \\\\server\\share", "network paths (//server/share) are not supported yet"},
      {"C:\\Archive", "\u201cC:\u201d contains \u201c:\u201d"},
      {"a/.../b", "\u201c.\u201d and \u201c..\u201d are not allowed in folder rules"},
      {"..", "\u201c.\u201d and \u201c..\u201d are not allowed in folder rules"},
      {".hidden", "ok"},
      {"{year}/{total}", "unknown detail {total}"},
      {"{Year}", "unknown detail {Year}"},
      {"<>", "\u201c<>\u201d: the filename is empty"},
  };
  for (const auto& [rule, want] : cases) EXPECT_EQ(check_message(rule), want) << rule;
}

TEST(FolderRuleParse, RootAndLevels) {
  // Both slashes separate levels, each level is trimmed, and empty ones are dropped, so this rule
  // has three levels under the root "/".
  EXPECT_EQ(resolve_folder_rule("  /Archive\\ {vendor} //x/ "),
            (FolderRule{"/", {"Archive", "{vendor}", "x"}}));
  // Only a forward slash in front makes a rule absolute. A leading backslash is just a separator,
  // so this rule stays relative to the base folder.
  EXPECT_EQ(resolve_folder_rule("\\Archive"), (FolderRule{std::nullopt, {"Archive"}}));
}

// The base folder has to lie outside the system folders, /tmp included, or the relative rules that
// should move would be refused. The rows also pin how a level is cleaned: a repeated value is
// written once, leading dots go, and the reserved name "Con" becomes "Con_file".
TEST(ResolveDestination, RelativeAndAbsoluteRules) {
  test::DocumentsDir base;
  const fs::path& b = base.path();
  const DocFields f = invoice();
  struct Case {
    std::string rule;
    Destination::Kind kind;
    std::string want;  // folder, or refusal text
  };
  const Case cases[] = {
      {"   ", Destination::Kind::Stay, ""},
      {"{year}\\{document_type}", Destination::Kind::Move, (b / "2026" / "Invoice").string()},
      {"{vendor}_{vendor}/ {month} ", Destination::Kind::Move, (b / "Telus" / "2026-10").string()},
      {"..Done/{vendor}", Destination::Kind::Move, (b / "Done" / "Telus").string()},
      {"Con", Destination::Kind::Move, (b / "Con_file").string()},
      {"{year}/{vendor}/{mls}", Destination::Kind::Refused,
       "The folder rule needs mls number, which wasn't found."},
      {"{date}/{vendor}/{client_last}", Destination::Kind::Refused,
       "The folder rule needs client last name, which wasn't found."},
      {"a/b/c/d/e/f", Destination::Kind::Refused, "at most 5 folder levels"},
      {"/media/Archive/{vendor}", Destination::Kind::Move, "/media/Archive/Telus"},
      {"/usr/share/{vendor}", Destination::Kind::Refused,
       "Not moved: system folders cannot be watched: /usr/share/Telus"},
      {"/tmp/{vendor}", Destination::Kind::Refused,
       "Not moved: system folders cannot be watched: /tmp/Telus"},
      {"/dev/shm/x", Destination::Kind::Refused, "Not moved: system folders cannot be watched: /dev/shm/x"},
  };
  for (const auto& c : cases) {
    const Destination d = resolve_destination(c.rule, f, b);
    EXPECT_EQ(d.kind, c.kind) << c.rule;
    // The wanted text is the folder for a move and the refusal text otherwise, so the Stay row
    // also checks that no refusal is set.
    EXPECT_EQ(d.kind == Destination::Kind::Move ? d.folder.string() : d.refusal, c.want) << c.rule;
  }

  DocFields no_vendor = f;
  no_vendor.vendor = "..";  // cleans to nothing, so it counts as missing
  // One missing detail refuses the whole rule; the file is not moved to the {year} folder alone.
  // The message uses the readable label "organization", not the placeholder name.
  const Destination d = resolve_destination("{year}/{vendor}", no_vendor, b);
  EXPECT_EQ(d.refusal, "The folder rule needs organization, which wasn't found.");
}

// The comparison ignores case, doubled slashes and a trailing slash, but works on whole names, so
// "/media/Inbox2" is a different folder.
TEST(ResolveDestination, RuleNamingTheBaseFolderKeepsTheFileInPlace) {
  const fs::path base = "/media/Inbox";  // need not exist
  EXPECT_EQ(resolve_destination("/MEDIA/inbox", invoice(), base).kind, Destination::Kind::Stay);
  EXPECT_EQ(resolve_destination("/media//Inbox/", invoice(), base).kind, Destination::Kind::Stay);
  EXPECT_EQ(resolve_destination("/media/Inbox2", invoice(), base).kind, Destination::Kind::Move);
}

// The guard looks at where the link leads, while the message shows the path as the rule spells it.
// This link also leaves the watched folder, yet the system-folder refusal is the one reported.
TEST(ResolveDestination, LinkIntoSystemFolderIsRefused) {
  test::DocumentsDir base;
  fs::create_directory_symlink("/usr/share", base.path() / "shared");
  const Destination d = resolve_destination("shared/{vendor}", invoice(), base.path());
  EXPECT_EQ(d.kind, Destination::Kind::Refused);
  EXPECT_EQ(d.refusal,
            "Not moved: system folders cannot be watched: " + (base.path() / "shared/Telus").string());
}

TEST(ResolveDestination, LinkLevelLeadingOutsideTheWatchedFolderIsRefused) {
  test::DocumentsDir base;
  test::DocumentsDir elsewhere;
  fs::create_directory_symlink(elsewhere.path(), base.path() / "Archive");
  fs::create_directories(base.path() / "2026");
  // The target is inside the base, so the rule is allowed, and the resulting folder keeps the
  // link's name "Current" instead of "2026".
  fs::create_directory_symlink(base.path() / "2026", base.path() / "Current");
  // The missing target would itself lie inside the base, but a link that cannot be followed is
  // refused all the same.
  fs::create_directory_symlink(base.path() / "nowhere", base.path() / "Dangling");
  const struct {
    std::string rule;
    Destination::Kind kind;
    std::string want;
  } cases[] = {
      {"Archive/{vendor}", Destination::Kind::Refused, "The folder rule points outside the watched folder."},
      {"Dangling/{vendor}", Destination::Kind::Refused, "The folder rule points outside the watched folder."},
      // A link that stays inside is followed as any folder.
      {"Current/{vendor}", Destination::Kind::Move, (base.path() / "Current" / "Telus").string()},
      // A rule that is absolute on purpose may lead anywhere but the system.
      {(elsewhere.path() / "{vendor}").string(), Destination::Kind::Move,
       (elsewhere.path() / "Telus").string()},
  };
  for (const auto& c : cases) {
    const Destination d = resolve_destination(c.rule, invoice(), base.path());
    EXPECT_EQ(d.kind, c.kind) << c.rule;
    EXPECT_EQ(d.kind == Destination::Kind::Move ? d.folder.string() : d.refusal, c.want) << c.rule;
  }
}

TEST(CheckFolderLocation, RootAndSystemFolders) {
  // An empty or relative path is reported as DriveRoot too, not just the root itself.
  for (const char* p : {"/", "", "//", "docs"}) {
    auto r = check_folder_location(p);
    ASSERT_FALSE(r) << p;
    EXPECT_EQ(r.error().folder_error().kind(), FolderError::Kind::DriveRoot) << p;
  }
  EXPECT_EQ(check_folder_location("/").error().display(), "watching an entire drive is not allowed: /");
  // System folders match without regard to case and cover everything below them, so "/USR/x" is
  // refused.
  for (const char* p : {"/etc", "/usr/local/x", "/USR/x", "/lib64/y", "/var/tmp/q", "/root/Documents"}) {
    auto r = check_folder_location(p);
    ASSERT_FALSE(r) << p;
    EXPECT_EQ(r.error().folder_error().kind(), FolderError::Kind::SystemFolder) << p;
  }
  EXPECT_TRUE(check_folder_location("/home/someone/Documents"));
  // Shares its first letters with "/usr" but is another folder; a plain string prefix test would
  // refuse it.
  EXPECT_TRUE(check_folder_location("/usrdata/x"));
}

// Empty and "." components are dropped, but ".." is not resolved: "/a/../etc" does not count as
// inside "/etc". Case folding reaches beyond ASCII, as the umlaut row shows.
TEST(PathIsWithin, ComparesWholeComponentsWithoutCase) {
  struct Case {
    const char *path, *folder;
    bool within;
  };
  const Case cases[] = {
      {"/Data/x", "/data", true},   {"/Data", "/Data/x", false},  {"/Data2", "/Data", false},
      {"/data", "/data", true},     {"/a//b/./c/", "/a/b", true}, {"/ÄRGER/x", "/ärger", true},
      {"/a/../etc", "/etc", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(path_is_within(c.path, c.folder), c.within) << c.path << " in " << c.folder;
  // The root stays as a component of its own, which keeps absolute paths apart from relative ones.
  EXPECT_EQ(normalized_components("/Home//Ann/./Docs/"),
            (std::vector<std::string>{"/", "home", "ann", "docs"}));
}

// The expected values are addresses, because the lookup returns a pointer into rules.by_type and
// not a copy. Changing that vector can leave such a pointer dangling.
TEST(FindTypeRule, TypeKeyWinsAndSpacesAndCaseAreIgnored) {
  store::NamingRules rules;
  rules.by_type = {{" invoice ", "{vendor}", ""}, {"STATEMENT", "{date}", "x"}};
  DocFields f;
  f.document_type = "Invoice";
  EXPECT_EQ(find_type_rule(rules, f), &rules.by_type[0]);
  f.type_key = " Statement";
  EXPECT_EQ(find_type_rule(rules, f), &rules.by_type[1]);
  f.type_key = "Receipt";  // no rule for the key: the document type decides
  EXPECT_EQ(find_type_rule(rules, f), &rules.by_type[0]);
  f.document_type = "Receipt";
  EXPECT_EQ(find_type_rule(rules, f), nullptr);
}

// The no-break space U+00A0 counts as white space, and each run becomes one space. Punctuation is
// kept, so a comma is enough to make two names differ.
TEST(OrgNames, WhiteSpaceAndCaseOnly) {
  EXPECT_EQ(normalize_org_name("  ACME \t Corp\u00A0Ltd "), "acme corp ltd");
  EXPECT_TRUE(same_org_name("Émile  Dubois", "émile dubois"));
  EXPECT_FALSE(same_org_name("Acme, Corp", "acme corp"));
}

}  // namespace
}  // namespace tarnel::naming
