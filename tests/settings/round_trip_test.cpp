// SPDX-License-Identifier: GPL-2.0-or-later
// Round trips that must not change the host's data: a document the store
// could not write back as it stands is never written, a control character
// never reaches the file, a file that is not XML is never taken for an empty
// one, and a text nobody changed keeps the document's characters.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "settings/plugin_settings.h"
#include "settings/profile_store.h"
#include "tests/settings/profile_files.h"

namespace quilex {
namespace {

using testing::ReadBytes;
using testing::TempDir;
using testing::WriteBytes;

class RoundTrip : public ::testing::Test {
 protected:
  // The plug-in's start and stop: a store that loads, one that saves.
  void LoadAndSave() {
    PluginSettings s;
    {
      ProfileStore store(path);
      LoadSettings(s, store, 1);
    }
    ProfileStore store(path);
    SaveSettings(s, store, 1);
  }
  TempDir dir;
  std::string path = dir.File("profile.xml");
};

// Entities the parser would leave unexpanded (and the save escape), and
// character references XML 1.0 forbids (the parser would cut the text at
// them): the file is read for nothing and left exactly as it is.
TEST_F(RoundTrip, WhatCannotBeWrittenBackIsNeverWritten) {
  const std::vector<std::string> documents = {
      "<?xml version=\"1.0\"?>\n<!DOCTYPE profile [\n  <!ENTITY machine \"Mill 3\">\n]>\n"
      "<profile>\n  <Host><Name>&machine;</Name></Host>\n</profile>\n",
      "<?xml version=\"1.0\"?>\n<!DOCTYPE profile [ <!ENTITY % p \"x\"> ]>\n<profile/>\n",
      "<profile><Host><Name>&machine;</Name></Host></profile>",
      "<profile><Host><Name>cut&#0;here</Name></Host></profile>",
      "<profile><Host><Name>bell&#1;</Name></Host></profile>",
      "<profile><Host><Name>&#x1F;</Name></Host></profile>",
      "<profile><Host Name=\"&#8;\"/></profile>",
  };
  for (const std::string& bytes : documents) {
    WriteBytes(path, bytes);
    {
      ProfileStore store(path);
      EXPECT_FALSE(store.WillSave()) << bytes;
      EXPECT_NE(store.load().fault, ProfileFault::None) << bytes;
      EXPECT_NE(store.load().message.find(path), std::string::npos) << store.load().message;
      EXPECT_EQ(store.ReadString("Host", "Name", "default"), "default") << bytes;
      store.WriteInt("Preferences1", "QuilexEnc1", 1);
      EXPECT_FALSE(store.Close()) << bytes;
    }
    EXPECT_EQ(ReadBytes(path), bytes);
  }
  // The five entities XML predefines and allowed references are fine.
  const std::string fine =
      "<profile><Host><Name>&lt;&amp;&gt;&apos;&quot;&#9;&#x20AC;</Name></Host>"
      "<!-- &#1; &nope; --><![CDATA[&#0;]]></profile>";
  WriteBytes(path, fine);
  ProfileStore store(path);
  EXPECT_TRUE(store.WillSave()) << store.load().message;
  EXPECT_EQ(store.ReadString("Host", "Name", ""), "<&>'\"\t\x80");
}

// A message holding control characters: they are dropped on the way in, so
// the file stays well-formed XML for every other reader.
TEST_F(RoundTrip, ControlCharactersNeverReachTheFile) {
  {
    ProfileStore store(path);
    store.WriteString("Preferences1", "QuilexMessage1", "Spindle\x01 on\x1B\x7F");
    store.WriteString("Preferences1", "QuilexMessage2", "tab\there\r\nnext");
  }
  const std::string saved = ReadBytes(path);
  EXPECT_EQ(saved.find("&#1;"), std::string::npos) << saved;
  EXPECT_EQ(saved.find('\x01'), std::string::npos) << saved;
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_string(saved.c_str())) << saved;
  ProfileStore store(path);
  EXPECT_TRUE(store.WillSave()) << store.load().message;
  EXPECT_EQ(store.ReadString("Preferences1", "QuilexMessage1", ""), "Spindle on\x7F");
  EXPECT_EQ(store.ReadString("Preferences1", "QuilexMessage2", ""), "tab\there\r\nnext");
}

// Only blanks, a byte-order mark and an XML declaration count as empty;
// anything else that is no document is someone's data and is kept.
TEST_F(RoundTrip, AFileThatIsNotXmlIsNeverOverwritten) {
  using namespace std::string_literals;
  const std::vector<std::string> notXml = {
      "QuilexEnc1=1\nQuilexEnc2=0\n",
      "just one line",
      "\x89PNG\r\n\x1A\n\0\0\0\rIHDR"s,
      "<?xml version=\"1.0\"?>\nsome text after the declaration\n",
      "\xEF\xBB\xBFtext after a byte-order mark",
      "\xFF\xFEt\0e\0x\0t\0"s,
  };
  for (const std::string& bytes : notXml) {
    WriteBytes(path, bytes);
    {
      ProfileStore store(path);
      EXPECT_FALSE(store.WillSave()) << bytes;
      store.WriteInt("Preferences1", "QuilexEnc1", 1);
    }
    EXPECT_EQ(ReadBytes(path), bytes);
  }
}

// A message with characters outside Windows-1252 that nobody edited keeps
// them through the plug-in's load and save; an edited one takes the new text.
TEST_F(RoundTrip, AnUnchangedTextKeepsTheDocumentsCharacters) {
  const std::string profile =
      "<?xml version=\"1.0\"?>\n<profile>\n  <Preferences1>\n"
      "    <QuilexMessage1>Spindel \xe2\x86\x92 \xe4\xb8\xad\xe6\x96\x87</QuilexMessage1>\n"
      "    <QuilexMessage2>\xce\xb1\xce\xb2\xce\xb3</QuilexMessage2>\n"
      "  </Preferences1>\n</profile>\n";
  WriteBytes(path, profile);
  for (int stop = 0; stop < 3; ++stop) LoadAndSave();
  const pugi::xml_document doc = testing::LoadXml(path);
  const pugi::xml_node section = doc.child("profile").child("Preferences1");
  EXPECT_STREQ(section.child("QuilexMessage1").text().get(),
               "Spindel \xe2\x86\x92 \xe4\xb8\xad\xe6\x96\x87");
  EXPECT_STREQ(section.child("QuilexMessage2").text().get(), "\xce\xb1\xce\xb2\xce\xb3");
  {
    ProfileStore store(path);
    store.WriteString("Preferences1", "QuilexMessage2", "edited \xe9");
  }
  EXPECT_STREQ(testing::LoadXml(path)
                   .child("profile")
                   .child("Preferences1")
                   .child("QuilexMessage2")
                   .text()
                   .get(),
               "edited \xc3\xa9");
}

}  // namespace
}  // namespace quilex
