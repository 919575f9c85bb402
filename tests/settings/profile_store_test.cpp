// SPDX-License-Identifier: GPL-2.0-or-later
// ProfileStore against real files: lookup, number reading, writes, what the
// close saves, and the cases where saving must not lose the host's data
// (those that need Linux's own file calls: profile_store_posix_test.cpp).
#include "settings/profile_store.h"

#include <climits>
#include <filesystem>

#include <gtest/gtest.h>

#include "tests/settings/profile_files.h"

namespace quilex {
namespace {

namespace fs = std::filesystem;
using testing::ChildNames;
using testing::LoadXml;
using testing::Outline;
using testing::ReadBytes;
using testing::WriteBytes;

using ProfileStoreTest = testing::ProfileFileTest;
using testing::Profile;

// One row of the number table: content is pasted unescaped between the K tags, so it may hold
// CDATA, comments or child elements as well as plain digits.
struct NumberCase {
  const char* content;  // raw XML inside the key element
  int32_t expected;
};

// Joins the file fixture with a table row, so each row runs as a test of its own with its own
// profile file.
class ReadIntCase : public ProfileStoreTest, public ::testing::WithParamInterface<NumberCase> {};

// The default passed is 99, a value that no row expects. A read that fell back to the default
// would therefore show up, and rows such as "abc" or "-" prove that a key with text but no number
// gives 0 instead.
TEST_P(ReadIntCase, ReadsLeadingDecimalNumber) {
  WriteBytes(path, Profile(std::string("<S><K>") + GetParam().content + "</K></S>"));
  ProfileStore store(path);
  EXPECT_EQ(store.ReadInt("S", "K", 99), GetParam().expected) << GetParam().content;
}

// Blanks in front are skipped, one sign is allowed, and reading stops at the first character that
// is no digit. Values too large wrap modulo 2^32 instead of being clamped: 4294967297 is 2^32 + 1
// and gives 1, and 2147483648 turns into INT32_MIN. The row of twenty nines leaves 1661992959
// modulo 2^32, so the wrap must hold beyond 64 bits too; clamping to a 64-bit limit first would
// give -1.
INSTANTIATE_TEST_SUITE_P(
    Texts, ReadIntCase,
    ::testing::Values(NumberCase{"  12abc", 12}, NumberCase{"\t\n 3", 3}, NumberCase{"abc", 0},
                      NumberCase{"-7", -7}, NumberCase{"+5", 5}, NumberCase{"007", 7},
                      NumberCase{"12 34", 12}, NumberCase{"+-3", 0}, NumberCase{"-", 0},
                      NumberCase{"- 4", 0}, NumberCase{"4294967297", 1},
                      NumberCase{"2147483647", INT32_MAX}, NumberCase{"2147483648", INT32_MIN},
                      NumberCase{"-2147483648", INT32_MIN}, NumberCase{"-4294967295", 1},
                      NumberCase{"99999999999999999999", 1661992959},
                      // The element's text is all text below it, as a DOM reads it.
                      NumberCase{"<![CDATA[42]]>", 42}, NumberCase{"1<!--c-->2", 12},
                      NumberCase{"1<b>2</b>", 12}));

// Reading changes nothing; tidying is a call of its own.
TEST_F(ProfileStoreTest, EmptyKeyGivesDefaultAndGoesOnlyWhenTidied) {
  // A and B are the two spellings of an empty element, C has content, and D is empty but is not
  // named in any call below.
  WriteBytes(path, Profile("<S><A></A><B/><C>1</C><D/></S>"));
  {
    ProfileStore store(path);
    EXPECT_EQ(store.ReadInt("S", "A", 42), 42);
    EXPECT_EQ(store.ReadString("S", "B", "dflt"), "dflt");
    // The second read uses another default on purpose: had the first one stored its 42 in the
    // document, this would return 42 and not 43.
    EXPECT_EQ(store.ReadInt("S", "A", 43), 43);
  }
  EXPECT_EQ(ChildNames(LoadXml(path).child("profile").child("S")),
            (std::vector<std::string>{"A", "B", "C", "D"}));
  {
    ProfileStore store(path);
    // Removal changes the document in memory; the file gets it when the store goes out of scope at
    // the end of the block.
    store.RemoveIfEmpty("S", "A");
    store.RemoveIfEmpty("S", "B");
    store.RemoveIfEmpty("S", "C");  // not empty: stays
    EXPECT_EQ(store.ReadInt("S", "A", 43), 43);
  }
  // D is still there although it is empty, because tidying touches just the key it is asked for
  // and does not sweep the section.
  EXPECT_EQ(ChildNames(LoadXml(path).child("profile").child("S")),
            (std::vector<std::string>{"C", "D"}));
}

// Covers both ways a lookup can miss, no such section and no such key in a section that exists.
// Each read has a default of its own, so a mixed-up result would be noticed.
TEST_F(ProfileStoreTest, ReadsCreateNothing) {
  WriteBytes(path, Profile("<S><K>5</K></S>"));
  const std::string before = Outline(LoadXml(path));
  {
    ProfileStore store(path);
    EXPECT_EQ(store.ReadInt("Missing", "K", -1), -1);
    EXPECT_EQ(store.ReadInt("S", "Missing", -2), -2);
    EXPECT_EQ(store.ReadString("Missing", "K", "x"), "x");
    EXPECT_EQ(store.ReadString("S", "Missing", "y"), "y");
  }
  EXPECT_EQ(Outline(LoadXml(path)), before);
}

// Lookup takes the first S and, inside it, the first K, for reading and writing alike. The write
// turns 1 into 10, while the 2 beside it and the 3 in the second S stay.
TEST_F(ProfileStoreTest, FirstOfDuplicatesIsReadAndWrittenSecondStaysUnchanged) {
  WriteBytes(path, Profile("<S><K>1</K><K>2</K></S><S><K>3</K></S>"));
  {
    ProfileStore store(path);
    EXPECT_EQ(store.ReadInt("S", "K", 0), 1);
    store.WriteInt("S", "K", 10);
    EXPECT_EQ(store.ReadInt("S", "K", 0), 10);
  }
  auto doc = LoadXml(path);
  auto root = doc.child("profile");
  pugi::xml_node first = root.child("S");
  // The two K elements share a name, so they are told apart by position: first_child is the one
  // written, last_child the one that must be untouched.
  EXPECT_STREQ(first.first_child().text().get(), "10");
  EXPECT_STREQ(first.last_child().text().get(), "2");
  EXPECT_STREQ(first.next_sibling("S").child("K").text().get(), "3");
}

// The root here is called hostroot: the store works below whatever root element the file has and
// does not rename it or add a second one. A new section goes behind the last child of the root,
// and a new key behind the last key of its section.
TEST_F(ProfileStoreTest, CreatedElementsAreAppendedLast) {
  WriteBytes(path, "<hostroot><A>a</A><S><K>1</K></S><Z>z</Z></hostroot>");
  {
    ProfileStore store(path);
    store.WriteInt("New", "K", 7);
    store.WriteInt("S", "L", 8);
  }
  auto doc = LoadXml(path);
  pugi::xml_node root = doc.document_element();
  EXPECT_STREQ(root.name(), "hostroot");
  EXPECT_EQ(ChildNames(root), (std::vector<std::string>{"A", "S", "Z", "New"}));
  EXPECT_EQ(ChildNames(root.child("New")), (std::vector<std::string>{"K"}));
  EXPECT_STREQ(root.child("New").child("K").text().get(), "7");
  EXPECT_EQ(ChildNames(root.child("S")), (std::vector<std::string>{"K", "L"}));
}

// INT32_MIN is in the list because its positive counterpart does not fit in int32_t, so a
// formatter that negates the value first would overflow.
TEST_F(ProfileStoreTest, WriteIntFormatsSignedDecimal) {
  const std::vector<std::pair<int32_t, const char*>> cases = {{0, "0"},
                                                              {-42, "-42"},
                                                              {2256, "2256"},
                                                              {INT32_MIN, "-2147483648"},
                                                              {INT32_MAX, "2147483647"}};
  {
    ProfileStore store(path);
    for (size_t i = 0; i < cases.size(); ++i) {
      store.WriteInt("S", "K" + std::to_string(i), cases[i].first);
    }
  }
  auto doc = LoadXml(path);
  auto section = doc.child("profile").child("S");
  // The texts are checked with pugixml and not with ReadInt, so an error shared by the store's
  // writer and reader cannot hide.
  for (size_t i = 0; i < cases.size(); ++i) {
    EXPECT_STREQ(section.child(("K" + std::to_string(i)).c_str()).text().get(), cases[i].second);
  }
}

// A write drops all that is below the key, here a text, a child element and a comment, but keeps
// the element itself and with it the attribute a.
TEST_F(ProfileStoreTest, WriteReplacesWholeContentAndKeepsAttributes) {
  WriteBytes(path, Profile("<S><K a=\"1\">old<x>deep</x><!--note--></K><M>m</M></S>"));
  {
    ProfileStore store(path);
    store.WriteInt("S", "K", 5);
    store.WriteString("S", "M", "");
  }
  auto doc = LoadXml(path);
  auto section = doc.child("profile").child("S");
  pugi::xml_node k = section.child("K");
  // text() gives just the first text directly in the element, so a leftover x element would not
  // show in the check for "5" and is searched for separately.
  EXPECT_EQ(Outline(LoadXml(path)).find("deep"), std::string::npos);
  EXPECT_STREQ(k.attribute("a").value(), "1");
  EXPECT_STREQ(k.text().get(), "5");
  ASSERT_TRUE(section.child("M"));  // an empty value still gives the element
  // Writing an empty string leaves an element with no child at all, which later reads treat as an
  // empty key.
  EXPECT_FALSE(section.child("M").first_child());
}

// Opening and closing is enough to create the file; it then holds a bare profile root with nothing
// in it.
TEST_F(ProfileStoreTest, MissingFileIsCreatedAtCloseEvenWithoutWrites) {
  { ProfileStore store(path); }
  ASSERT_TRUE(fs::exists(path));
  auto doc = LoadXml(path);
  EXPECT_STREQ(doc.document_element().name(), "profile");
  EXPECT_FALSE(doc.document_element().first_child());
}

// A file of no bytes is not XML, yet it counts as a new profile and not as a damaged one, so the
// save goes ahead.
TEST_F(ProfileStoreTest, ZeroByteFileIsWrittenAnew) {
  WriteBytes(path, "");
  {
    ProfileStore store(path);
    store.WriteInt("S", "K", 1);
  }
  EXPECT_STREQ(LoadXml(path).child("profile").child("S").child("K").text().get(), "1");
}

// The first block relies on the destructor alone to save. The second store is closed by hand
// twice, and the second call must leave the saved bytes as they are.
TEST_F(ProfileStoreTest, DestructorSavesAndCloseTwiceIsHarmless) {
  {
    ProfileStore store(path);
    store.WriteInt("S", "K", 3);
  }
  EXPECT_STREQ(LoadXml(path).child("profile").child("S").child("K").text().get(), "3");
  ProfileStore store(path);
  store.Close();
  const std::string saved = ReadBytes(path);
  store.Close();
  // The file holds 3 for this key, but a closed store no longer answers from its document, so the
  // default comes back. Values have to be read before Close.
  EXPECT_EQ(store.ReadInt("S", "K", -1), -1);
  EXPECT_EQ(ReadBytes(path), saved);
}

// The outline is compared before and after a save without edits; the searches then look in the raw
// bytes for the comment, the processing instruction and the declared encoding.
TEST_F(ProfileStoreTest, RoundTripKeepsHostDataCommentsAndInstructions) {
  const std::string host =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<!-- host profile -->\n"
      "<?host-tool version=\"3\"?>\n"
      "<Vexa3Profile kind=\"mill\">\n"
      "  <Motor axis=\"X\"><Steps>2000</Steps><Name>X &amp; Y</Name></Motor>\n"
      "  <!-- inside -->\n"
      "  <Preferences1><QuilexEnc1>1</QuilexEnc1></Preferences1>\n"
      "  <Notes><![CDATA[a < b]]></Notes>\n"
      "</Vexa3Profile>\n";
  WriteBytes(path, host);
  const std::string before = Outline(LoadXml(path));
  { ProfileStore store(path); }
  EXPECT_EQ(Outline(LoadXml(path)), before);
  const std::string saved = ReadBytes(path);
  EXPECT_NE(saved.find("<!-- host profile -->"), std::string::npos);
  EXPECT_NE(saved.find("<?host-tool version=\"3\"?>"), std::string::npos);
  EXPECT_NE(saved.find("encoding=\"UTF-8\""), std::string::npos);
}

// A file that cannot be parsed may still hold data the host or user can rescue, so the store must
// not overwrite it. Reads give their defaults, writes work in memory, and the close leaves the
// bytes alone.
TEST_F(ProfileStoreTest, MalformedFileIsNeverReplaced) {
  const std::vector<std::string> broken = {
      "<profile><S><K>1</K></S>",                  // not closed
      "<profile><S><K>1</S></K></profile>",        // crossed
      "<!-- only a comment -->",                   // no root element
      std::string("\xFF\xFE<\0p", 4) + "garbage",  // cut UTF-16
  };
  // The last entry passes an explicit length because its literal contains a NUL that would
  // otherwise end it. With the mark, one 16-bit '<' and seven more bytes it is 11 bytes long, an
  // odd number, so the final UTF-16 unit is incomplete.
  for (const std::string& bytes : broken) {
    WriteBytes(path, bytes);
    {
      ProfileStore store(path);
      EXPECT_EQ(store.ReadInt("S", "K", 77), 77);
      store.WriteInt("S", "K", 5);
      EXPECT_EQ(store.ReadInt("S", "K", 77), 5);  // the write lives in memory
    }
    EXPECT_EQ(ReadBytes(path), bytes);
  }
  // A refused save must not leave a temporary file beside the profile either.
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"profile.xml"});
}

// A folder stands where the profile should be. The write has to be dropped without removing the
// folder or putting anything next to it.
TEST_F(ProfileStoreTest, PathThatIsNoRegularFileIsLeftAlone) {
  fs::create_directory(path);
  {
    ProfileStore store(path);
    store.WriteInt("S", "K", 1);
  }
  EXPECT_TRUE(fs::is_directory(path));
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"profile.xml"});
}

// The current folder is moved into the test's own empty one, so that a file created relative to
// it, for instance a temporary file named by the suffix alone, would appear in Entries().
TEST_F(ProfileStoreTest, EmptyPathLoadsAndSavesNothing) {
  const fs::path cwd = fs::current_path();
  fs::current_path(dir.path());
  {
    ProfileStore store("");
    store.WriteInt("S", "K", 1);
    EXPECT_EQ(store.ReadInt("S", "K", 0), 1);
  }
  // The current folder belongs to the whole process, so it is put back before the checks; later
  // tests would otherwise run in the wrong place.
  fs::current_path(cwd);
  EXPECT_TRUE(dir.Entries().empty());
}

// The store does not create parent folders, and the failed save in the destructor must not end the
// program or throw.
TEST_F(ProfileStoreTest, SaveIntoMissingFolderFailsQuietly) {
  const std::string nowhere = dir.File("no/such/folder/profile.xml");
  {
    ProfileStore store(nowhere);
    store.WriteInt("S", "K", 1);
  }
  EXPECT_FALSE(fs::exists(nowhere));
}

// The name is the profile's path plus ".quilex-tmp". A leftover there must neither block the next
// save nor survive it, so the folder holds the profile alone afterwards.
TEST_F(ProfileStoreTest, StaleTemporaryFileFromCrashIsReplaced) {
  WriteBytes(path + ".quilex-tmp", "half a profile");
  {
    ProfileStore store(path);
    store.WriteInt("S", "K", 2);
  }
  EXPECT_STREQ(LoadXml(path).child("profile").child("S").child("K").text().get(), "2");
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"profile.xml"});
}

// The plug-in's texts are Windows-1252 bytes; the file holds UTF-8.
TEST_F(ProfileStoreTest, StringsCrossAsWindows1252) {
  {
    ProfileStore store(path);
    store.WriteString("S", "M", "20\xB0 caf\xE9 \x80");
  }
  // Byte 0x80 is the euro sign in Windows-1252, U+20AC, and so becomes E2 82 AC. Taking the text
  // for ISO-8859-1 would give C2 80 instead.
  EXPECT_NE(ReadBytes(path).find("20\xC2\xB0 caf\xC3\xA9 \xE2\x82\xAC"), std::string::npos);
  ProfileStore store(path);
  EXPECT_EQ(store.ReadString("S", "M", ""), "20\xB0 caf\xE9 \x80");
}

// Characters that cannot be expressed become a question mark, one for U+0100 and one for the stray
// byte FF, and the text around them survives. The quotation mark U+201C does have a Windows-1252
// byte, 0x93. References are resolved before the conversion, so &#233; reads as E9.
TEST_F(ProfileStoreTest, FileTextsReadAsWindows1252) {
  WriteBytes(path, Profile("<S><A>caf\xC3\xA9</A><B>\xC4\x80 \xE2\x80\x9C</B><C>a\xFFz</C>"
                           "<D>&#233;&lt;&amp;</D></S>"));
  ProfileStore store(path);
  EXPECT_EQ(store.ReadString("S", "A", ""), "caf\xE9");
  EXPECT_EQ(store.ReadString("S", "B", ""), "? \x93");  // U+0100 has no byte
  EXPECT_EQ(store.ReadString("S", "C", ""), "a?z");     // not UTF-8
  EXPECT_EQ(store.ReadString("S", "D", ""), "\xE9<&");
}

// Values that look like layout or markup come back exactly as written.
TEST_F(ProfileStoreTest, AwkwardStringsRoundTrip) {
  // Each value is one that XML handling tends to change: text of blanks alone may be dropped as
  // layout, a raw CR LF is normalised to LF by a parser, markup characters and "]]>" need
  // escaping, and 0x81 has no character assigned in Windows-1252.
  const std::vector<std::string> values = {" ",      "  lead", "trail  ", "a\r\nb",
                                           "<&>\"'", "]]>",    "\t",      "\x7F\x81"};
  {
    ProfileStore store(path);
    for (size_t i = 0; i < values.size(); ++i) {
      store.WriteString("S", "M" + std::to_string(i), values[i]);
    }
  }
  // A fresh store reads the values back, so they have been through the file and not just through
  // memory.
  ProfileStore store(path);
  for (size_t i = 0; i < values.size(); ++i) {
    EXPECT_EQ(store.ReadString("S", "M" + std::to_string(i), "?"), values[i]) << i;
  }
}

// What a program run by a user needs to tell it: whether the file will be
// written, whether the write happened, and a way to read without writing.
TEST_F(ProfileStoreTest, WillSaveCloseResultAndDiscard) {
  {
    ProfileStore store(path);  // missing: written on close, but not when discarded
    EXPECT_TRUE(store.WillSave());
    store.WriteInt("S", "K", 1);
    // Discard gives up the save for good: WillSave turns false, Close reports that nothing was
    // written, and the destructor does not create the file.
    store.Discard();
    EXPECT_FALSE(store.WillSave());
    EXPECT_FALSE(store.Close());
  }
  EXPECT_FALSE(fs::exists(path));

  WriteBytes(path, "<profile><S>");
  {
    ProfileStore store(path);
    // The damaged file is known from the load on, so WillSave is already false before any write is
    // tried.
    EXPECT_FALSE(store.WillSave());
    store.WriteInt("S", "K", 1);
    EXPECT_FALSE(store.Close());
  }
  EXPECT_EQ(ReadBytes(path), "<profile><S>");

  WriteBytes(path, Profile("<S><K>1</K></S>"));
  {
    ProfileStore store(path);
    EXPECT_EQ(store.ReadInt("S", "K", 0), 1);
    store.Discard();
  }
  EXPECT_EQ(ReadBytes(path), Profile("<S><K>1</K></S>"));
  {
    ProfileStore store(path);
    store.WriteInt("S", "K", 2);
    // Close returns true just for the call that wrote the file. The second one has nothing left to
    // save and returns false, which is no sign that the data was lost.
    EXPECT_TRUE(store.Close());
    EXPECT_FALSE(store.Close());
  }
  EXPECT_STREQ(LoadXml(path).child("profile").child("S").child("K").text().get(), "2");

  ProfileStore nowhere(dir.File("no/such/folder/profile.xml"));
  // WillSave tells what the load allows, not whether the disk will go along: a missing file may be
  // created, so it is true here, and the missing folder shows only in the result of Close.
  EXPECT_TRUE(nowhere.WillSave());
  EXPECT_FALSE(nowhere.Close());
}

}  // namespace
}  // namespace quilex

namespace quilex {
namespace {

// A document with no element and nothing else that could be lost is a
// profile still to be written, like a file of no bytes.
TEST_F(ProfileStoreTest, FileWithNothingToLoseIsWrittenAnew) {
  using namespace std::string_literals;
  // The UTF-16 row needs the s suffix, since its bytes contain NULs at which a plain literal would
  // be cut off.
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"white space", " \r\n\t\n"},
      {"UTF-8 byte-order mark", "\xEF\xBB\xBF"},
      {"UTF-16 byte-order mark", "\xFF\xFE"},
      {"UTF-16 white space", "\xFF\xFE\x20\x00\x0A\x00"s},
      {"declaration", "<?xml version=\"1.0\"?>"},
      {"declaration and blanks", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n  \n"},
      {"mark and declaration", "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"windows-1252\"?>\n"},
      // Nothing in it to decode: the encoding it names does not matter.
      {"declaration of an unknown encoding", "<?xml version=\"1.0\" encoding=\"KOI8-R\"?>\n"},
  };
  for (const auto& [name, bytes] : cases) {
    WriteBytes(path, bytes);
    {
      ProfileStore store(path);
      EXPECT_EQ(store.ReadInt("S", "K", 77), 77) << name;
      store.WriteInt("S", "K", 5);
    }
    // All the rows end in the same bytes: the byte-order mark, the blanks and the encoding named
    // in the old declaration are not carried over into the new document.
    EXPECT_EQ(ReadBytes(path),
              "<?xml version=\"1.0\"?>\n<profile>\n  <S>\n    <K>5</K>\n  </S>\n</profile>\n")
        << name;
  }
}

// The layout the store has always written for what it creates itself.
TEST_F(ProfileStoreTest, NewDocumentHasTheStoresOwnLayout) {
  {
    ProfileStore store(path);
    store.WriteInt("S", "A", 1);
    store.WriteString("S", "B", "");
    store.WriteInt("T", "C", 2);
  }
  // Two blanks per level, a line feed after each element and "<B />" for an empty one. Other tests
  // below compare whole files with this layout, so a change to it has to be made there too.
  const std::string expected =
      "<?xml version=\"1.0\"?>\n<profile>\n  <S>\n    <A>1</A>\n    <B />\n  </S>\n"
      "  <T>\n    <C>2</C>\n  </T>\n</profile>\n";
  EXPECT_EQ(ReadBytes(path), expected);
  // A file in that layout is its own save, also after a key was tidied away.
  { ProfileStore store(path); }
  EXPECT_EQ(ReadBytes(path), expected);
  {
    ProfileStore store(path);
    EXPECT_EQ(store.ReadString("S", "B", "gone"), "gone");
    store.RemoveIfEmpty("S", "B");
  }
  // Removing B takes the line break and indentation that belonged to it along, so no blank line is
  // left between A and the end of S.
  EXPECT_EQ(ReadBytes(path),
            "<?xml version=\"1.0\"?>\n<profile>\n  <S>\n    <A>1</A>\n  </S>\n"
            "  <T>\n    <C>2</C>\n  </T>\n</profile>\n");
}

// The host's own layout comes back byte for byte; what the store adds is laid
// out like its neighbours, or in the store's own layout where they have none.
TEST_F(ProfileStoreTest, HostLayoutIsKeptAndAddedElementsAreIndented) {
  struct Case {
    const char* name;
    std::string file;
    std::string afterWrite;  // after WriteInt("Preferences1", "MapEncoder1", 3)
  };
  const std::string decl = "<?xml version=\"1.0\"?>\n";
  // With tabs and CRLF, the new key copies the break and two tabs in front of its neighbour
  // QuilexEnc1. On one line there is no white space to copy, so the store's own four blanks are
  // used, and two before the closing tag. In the last row the new section copies "\n\t" from Host,
  // but the key inside it has no neighbour and gets the four blanks.
  const Case cases[] = {
      {"tabs and CRLF",
       decl + "<Vexa3Profile>\r\n\t<Motor axis=\"X\">\r\n\t\t<Steps>2000</Steps>\r\n\t</Motor>\r\n"
              "\t<Notes>a<b>c</b>d<!--x--></Notes>\r\n"
              "\t<Preferences1>\r\n\t\t<QuilexEnc1>1</QuilexEnc1>\r\n\t</Preferences1>\r\n"
              "</Vexa3Profile>\n",
       decl + "<Vexa3Profile>\r\n\t<Motor axis=\"X\">\r\n\t\t<Steps>2000</Steps>\r\n\t</Motor>\r\n"
              "\t<Notes>a<b>c</b>d<!--x--></Notes>\r\n"
              "\t<Preferences1>\r\n\t\t<QuilexEnc1>1</QuilexEnc1>\r\n"
              "\t\t<MapEncoder1>3</MapEncoder1>\r\n\t</Preferences1>\r\n"
              "</Vexa3Profile>\n"},
      {"one line",
       decl + "<profile><Host x=\"1\" /><!--c--><Preferences1><QuilexEnc1>1</QuilexEnc1>"
              "</Preferences1></profile>\n",
       decl + "<profile><Host x=\"1\" /><!--c--><Preferences1><QuilexEnc1>1</QuilexEnc1>\n"
              "    <MapEncoder1>3</MapEncoder1>\n  </Preferences1></profile>\n"},
      {"no section yet", decl + "<profile>\n\t<Host />\n</profile>\n",
       decl + "<profile>\n\t<Host />\n\t<Preferences1>\n    <MapEncoder1>3</MapEncoder1>\n"
              "  </Preferences1>\n</profile>\n"},
  };
  for (const Case& c : cases) {
    WriteBytes(path, c.file);
    { ProfileStore store(path); }
    // A load and save without writes has to give identical bytes, CRLF included, although XML
    // parsers normally turn CRLF into LF.
    EXPECT_EQ(ReadBytes(path), c.file) << c.name;
    {
      ProfileStore store(path);
      store.WriteInt("Preferences1", "MapEncoder1", 3);
    }
    EXPECT_EQ(ReadBytes(path), c.afterWrite) << c.name;
  }
}

// The stored bytes go into three elements of one document: M is read, N is overwritten, and Keep
// shows whether its neighbours' bytes survive that edit.
struct EncodingCase {
  const char* name;
  const char* encoding;  // as declared
  std::string stored;    // the message's bytes in the file
  std::string read;      // what the plug-in reads (Windows-1252)
  std::string written;   // what the plug-in then writes (Windows-1252)
  std::string savedAs;   // and how the file holds it
};

// Single-byte documents are read and written in the encoding they declare; a
// character their code page has not got is kept as a character reference.
TEST_F(ProfileStoreTest, DocumentsKeepTheEncodingTheyDeclare) {
  // The same Windows-1252 byte is saved differently depending on the declaration. 0x80, the euro
  // sign, stays 0x80 in windows-1252, becomes E2 82 AC in UTF-8, and is written as &#8364; in
  // ISO-8859-1, which lacks it; 0xFF exists there and stays one byte. US-ASCII needs a reference
  // even for 0xE9, which gives &#233;.
  const EncodingCase cases[] = {
      {"Windows-1252", "windows-1252", "\x80Gr\xFC\xDF", "\x80Gr\xFC\xDF", "\x80uro \x9F",
       "\x80uro \x9F"},
      {"its alias in capitals", "CP1252", "\x93q\x94", "\x93q\x94", "\x81", "\x81"},
      {"ISO-8859-1", "ISO-8859-1", "caf\xE9 &#8364;!", "caf\xE9 \x80!", "\x80uro \xFF",
       "&#8364;uro \xFF"},
      {"its alias", "latin1", "&#338;uvre", "\x8Cuvre", "\x8C", "&#338;"},
      {"US-ASCII", "US-ASCII", "caf&#233;", "caf\xE9", "\xE9t\xE9", "&#233;t&#233;"},
      {"UTF-8", "UTF-8", "caf\xC3\xA9", "caf\xE9", "\x80", "\xE2\x82\xAC"},
  };
  for (const EncodingCase& c : cases) {
    const std::string file = std::string("<?xml version=\"1.0\" encoding=\"") + c.encoding +
                             "\"?>\n<profile><S><M>" + c.stored + "</M><Keep>" + c.stored +
                             "</Keep><N>" + c.stored + "</N></S></profile>\n";
    WriteBytes(path, file);
    {
      ProfileStore store(path);
      EXPECT_EQ(store.ReadString("S", "M", ""), c.read) << c.name;
    }
    // Read and saved with no edit: every byte as it was, references too.
    EXPECT_EQ(ReadBytes(path), file) << c.name;
    {
      ProfileStore store(path);
      store.WriteString("S", "N", c.written);
    }
    const std::string saved = ReadBytes(path);
    EXPECT_NE(saved.find("<N>" + c.savedAs + "</N>"), std::string::npos) << c.name << ": " << saved;
    // Editing N must not rewrite Keep: a reference stays a reference and is not replaced by the
    // character it stands for.
    EXPECT_NE(saved.find("<Keep>" + c.stored + "</Keep>"), std::string::npos) << c.name;
    ProfileStore store(path);
    EXPECT_EQ(store.ReadString("S", "N", ""), c.written) << c.name;
  }
}

// What the store could not write back as it was declared, it never replaces.
TEST_F(ProfileStoreTest, UndecodableDocumentIsNeverReplaced) {
  // The KOI8-R file here has elements whose text would have to be decoded, so it is kept; a lone
  // KOI8-R declaration, as in the test above, has nothing to lose and is written anew.
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"an encoding the store has not got",
       "<?xml version=\"1.0\" encoding=\"KOI8-R\"?>\n<profile><S><K>1</K></S></profile>"},
      {"a byte US-ASCII has not got",
       "<?xml version=\"1.0\" encoding=\"US-ASCII\"?>\n<profile><S><K>\xE9</K></S></profile>"},
      {"UTF-16 declared for 8-bit bytes",
       "<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n<profile><S><K>1</K></S></profile>"},
  };
  for (const auto& [name, bytes] : cases) {
    WriteBytes(path, bytes);
    {
      ProfileStore store(path);
      EXPECT_EQ(store.ReadInt("S", "K", 77), 77) << name;
      store.WriteInt("S", "K", 5);
    }
    EXPECT_EQ(ReadBytes(path), bytes) << name;
  }
}

// Builds the given number of d elements inside one another with the text in the innermost; zero
// levels give the text alone. It loops and does not recurse, so a million levels cost 7 bytes
// each, about 7 MB, and no stack.
std::string Nested(std::size_t levels, const std::string& inside = "") {
  std::string text;
  for (std::size_t i = 0; i < levels; ++i) text += "<d>";
  text += inside;
  for (std::size_t i = 0; i < levels; ++i) text += "</d>";
  return text;
}

// Host data nested deeper than the limit makes the document unparsable (the
// root is level 1): kept as it is. At the limit it is saved at its own size,
// not re-indented level by level.
TEST_F(ProfileStoreTest, NestingDepthLimit) {
  const std::size_t limit = ProfileStore::kMaxNestingDepth;
  // The profile root counts as level 1, so limit levels below it make limit + 1, one too many. The
  // accepted document further down has limit - 1 below the root.
  const std::string deep =
      "<?xml version=\"1.0\"?>\n<profile>" + Nested(limit, "x") + "</profile>\n";
  WriteBytes(path, deep);
  {
    ProfileStore store(path);
    store.WriteInt("S", "K", 5);
  }
  EXPECT_EQ(ReadBytes(path), deep);

  const std::string atLimit =
      "<?xml version=\"1.0\"?>\n<profile>" + Nested(limit - 1, "x") + "</profile>\n";
  WriteBytes(path, atLimit);
  { ProfileStore store(path); }
  EXPECT_EQ(ReadBytes(path), atLimit);
  {
    ProfileStore store(path);
    store.WriteInt("S", "K", 5);
  }
  // The file grows by just the 27 bytes of the new section and its line breaks. Indenting the
  // nested elements as well would add blanks on every level and make this far larger.
  EXPECT_EQ(ReadBytes(path).size(),
            atLimit.size() + std::string("\n  <S>\n    <K>5</K>\n  </S>\n").size());
}

// An empty key element with deep content is removed by the read; a key a
// million levels deep makes the document unparsable, and nothing recurses
// down it.
TEST_F(ProfileStoreTest, DeepKeyElements) {
  // The root, S and K take up three levels, so this many below K reach the limit exactly and the
  // document is still accepted.
  const std::size_t belowKey = ProfileStore::kMaxNestingDepth - 3;
  WriteBytes(path, Profile("<S><K>" + Nested(belowKey) + "</K><L>1</L></S>"));
  {
    ProfileStore store(path);
    // K holds a thousand or so elements but no text at any depth, so it counts as empty and gives
    // the default.
    EXPECT_EQ(store.ReadInt("S", "K", 77), 77);
    // This call does the removal, together with everything nested in K; the read above only
    // returns its default.
    store.RemoveIfEmpty("S", "K");
  }
  EXPECT_EQ(ChildNames(LoadXml(path).child("profile").child("S")), std::vector<std::string>{"L"});

  const std::string million = Profile("<S><K>" + Nested(1000000) + "</K></S>");
  WriteBytes(path, million);
  {
    ProfileStore store(path);
    EXPECT_EQ(store.ReadInt("S", "K", 77), 77);
    store.WriteInt("S", "K", 5);
  }
  EXPECT_EQ(ReadBytes(path), million);
  ProfileStore inMemory = ProfileStore::InMemory(million);
  EXPECT_EQ(inMemory.ReadInt("S", "K", 77), 77);
  inMemory.Close();
  // A document that could not be parsed leaves no saved bytes after Close, the in-memory
  // counterpart of a file left alone.
  EXPECT_FALSE(inMemory.SavedBytes());
}

// The in-memory store parses and saves as the file store does.
TEST_F(ProfileStoreTest, InMemoryStoreSavesWhatTheFileStoreWrites) {
  // The documents cover an empty input, the store's own form, ISO-8859-1 with CRLF and tabs, and a
  // UTF-16 "<p/>" whose length is given because of its NULs.
  const std::vector<std::string> documents = {
      "",
      Profile("<S><K>1</K><E></E></S>"),
      "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<h>\r\n\t<S><K>&#8364;</K></S>\r\n</h>\n",
      std::string("\xFF\xFE<\0p\0/\0>\0", 10),
  };
  for (const std::string& bytes : documents) {
    WriteBytes(path, bytes);
    ProfileStore memory = ProfileStore::InMemory(bytes);
    {
      ProfileStore file(path);
      // Both stores go through the same calls, so a difference in the result can only come from
      // how they load and save. E is missing or empty in each document and reads as 9.
      for (ProfileStore* store : {&memory, &file}) {
        EXPECT_EQ(store->ReadInt("S", "E", 9), 9);
        store->WriteString("S", "M", "\x80");
      }
    }
    memory.Close();
    // Stops the test when there are no bytes, since the next line dereferences the result. The
    // file store has already saved at the end of its block, so ReadBytes sees the finished file.
    ASSERT_TRUE(memory.SavedBytes());
    EXPECT_EQ(*memory.SavedBytes(), ReadBytes(path));
  }
  ProfileStore broken = ProfileStore::InMemory("<profile>");
  broken.Close();
  EXPECT_FALSE(broken.SavedBytes());
}

}  // namespace
}  // namespace quilex

namespace quilex {
namespace {

// The read-only load: what it refuses, with a reason that names the file,
// and that it never writes, creates or tidies anything.
TEST_F(ProfileStoreTest, ReadOnlyLoadSaysWhyItRefused) {
  struct Case {
    const char* what;
    std::string content;
    ProfileFault fault;
    const char* reason;
  };
  const std::string entities =
      "<?xml version=\"1.0\"?>\n<!DOCTYPE profile [\n<!ENTITY machine \"Mill 3\">\n]>\n"
      "<profile><Host><Name>&machine;</Name></Host></profile>\n";
  // The faults are stricter than for a store that writes: zero bytes are Empty here, where the
  // normal store would start a new profile. An entity is refused whether it is declared in the
  // file or merely referred to, and a reference to a forbidden character is refused in text and in
  // attributes alike.
  const Case cases[] = {
      {"cut short", "<?xml version=\"1.0\"?>\n<profile>\n<S>\n<K>1</K>\n",
       ProfileFault::NotWellFormed, "is not a well-formed XML document ("},
      {"crossed on line 3", "<profile>\n<S>\n<K>1</S></K>\n</profile>", ProfileFault::NotWellFormed,
       "line 3)"},
      {"plain text", "QuilexEnc1=1\n", ProfileFault::NotWellFormed, "not a well-formed"},
      {"empty", "", ProfileFault::Empty, "not a well-formed XML document (no element in it)"},
      {"unknown encoding", "<?xml version=\"1.0\" encoding=\"KOI8-R\"?><profile/>",
       ProfileFault::Encoding, "declares the encoding 'KOI8-R', which cannot be read"},
      {"too deep", Profile(std::string(1001, '*')), ProfileFault::TooDeep,
       "nests elements deeper than 1000 levels"},
      {"entity declaration", entities, ProfileFault::UnsupportedDtd, "declares entities"},
      {"undeclared entity", Profile("<S><K>&machine;</K></S>"), ProfileFault::UnsupportedDtd,
       "refers to the entity &machine;"},
      {"reference to NUL", Profile("<S><K>a&#0;b</K></S>"), ProfileFault::ForbiddenCharacter,
       "&#0; to a character that XML 1.0 does not allow, line 2"},
      {"reference to U+0001", Profile("<S><K a=\"&#x1;\"/></S>"), ProfileFault::ForbiddenCharacter,
       "&#x1;"},
  };
  // The row is copied, not taken by reference, because the too-deep one has its content replaced:
  // 1001 nested elements are built here instead of the filler in the table.
  for (Case c : cases) {
    if (c.fault == ProfileFault::TooDeep) {
      std::string deep;
      for (int i = 0; i < 1001; ++i) deep += "<a>";
      for (int i = 0; i < 1001; ++i) deep += "</a>";
      c.content = Profile(deep);
    }
    WriteBytes(path, c.content);
    ProfileStore store = ProfileStore::ReadOnly(path);
    EXPECT_EQ(store.load().fault, c.fault) << c.what << ": " << store.load().message;
    EXPECT_NE(store.load().message.find(c.reason), std::string::npos)
        << c.what << ": " << store.load().message;
    EXPECT_NE(store.load().message.find("'" + path + "'"), std::string::npos) << c.what;
    EXPECT_FALSE(store.WillSave()) << c.what;
    // A write on a refused store is accepted in memory, but Close must still report false and
    // leave the file's bytes and its folder unchanged.
    store.WriteInt("S", "K", 5);
    EXPECT_FALSE(store.Close()) << c.what;
    EXPECT_EQ(ReadBytes(path), c.content) << c.what;
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"profile.xml"}) << c.what;
  }
}

// Reading is separate from tidying: a read-only load of a profile with empty
// keys reads their defaults and leaves the document as it is.
TEST_F(ProfileStoreTest, ReadOnlyLoadReadsWithoutTidying) {
  const std::string bytes = Profile(
      "<Preferences1><QuilexEnc1/><QuilexMessage1></QuilexMessage1>"
      "<QuilexNumCols>16</QuilexNumCols></Preferences1>");
  WriteBytes(path, bytes);
  ProfileStore store = ProfileStore::ReadOnly(path);
  // This load succeeds, so the unchanged file at the end is due to the read-only mode and not to a
  // fault.
  EXPECT_EQ(store.load().fault, ProfileFault::None);
  EXPECT_EQ(store.ReadInt("Preferences1", "QuilexEnc1", 3), 3);
  // The default is 8, so the 16 must come from the file.
  EXPECT_EQ(store.ReadInt("Preferences1", "QuilexNumCols", 8), 16);
  EXPECT_TRUE(store.HasSection("Preferences1"));
  EXPECT_FALSE(store.HasSection("Preferences3"));
  // Closing writes nothing, and both empty keys are still in the file in their original spellings.
  store.Close();
  EXPECT_EQ(ReadBytes(path), bytes);
}

}  // namespace
}  // namespace quilex
