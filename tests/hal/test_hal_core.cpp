// SPDX-License-Identifier: GPL-2.0-or-later
// The component's core without HAL: the command line, the read-only profile
// read, and the pin layout the settings give.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "hal/options.h"
#include "hal/period_loop.h"
#include "hal/pin_layout.h"
#include "hal/profile_reader.h"
#include "hal_naming.h"
#include "settings/plugin_settings.h"
#include "settings/profile_store.h"
#include "test_profiles.h"

namespace quilex::hal {
namespace {

namespace fs = std::filesystem;

// Gathers a braced argument list for the parser. The views point into strings owned by the caller,
// which must live until the call returns.
ParsedCommandLine Parse(std::vector<std::string_view> args) { return ParseCommandLine(args); }

TEST(HalOptions, AcceptsTheLoadusrLine) {
  // No --name is given here, so the component name comes from the ID: 3 gives "quilex.3". The
  // ASSERT stops the test before an empty options value is dereferenced.
  const ParsedCommandLine p = Parse({"--id", "3", "--profile", "/etc/q.xml", "--period-ms", "2"});
  ASSERT_TRUE(p.options) << p.error;
  EXPECT_EQ(p.options->id, 3);
  EXPECT_EQ(p.options->profile, "/etc/q.xml");
  EXPECT_EQ(p.options->name, "quilex.3");
  EXPECT_EQ(p.options->period, std::chrono::milliseconds(2));

  // An explicit name replaces the one built from the ID, and options may come in any order. With
  // no period option the default applies, and real time stays off unless asked for.
  const ParsedCommandLine named = Parse({"--name", "mill.io", "--id", "1", "--profile", "p"});
  ASSERT_TRUE(named.options) << named.error;
  EXPECT_EQ(named.options->name, "mill.io");
  EXPECT_EQ(named.options->period, kDefaultPeriod);
  EXPECT_FALSE(named.options->realtime);

  // Help is reported even though the required --profile is missing, so asking for usage never
  // depends on a complete command line.
  EXPECT_TRUE(Parse({"--id", "1", "--help"}).help);

  // The joined form, option=value, must give the same results as the form with the value in the
  // next argument.
  const ParsedCommandLine equals = Parse({"--id=3", "--profile=/etc/q.xml", "--period-ms=5"});
  ASSERT_TRUE(equals.options) << equals.error;
  EXPECT_EQ(equals.options->id, 3);
  EXPECT_EQ(equals.options->profile, "/etc/q.xml");
  EXPECT_EQ(equals.options->period, std::chrono::milliseconds(5));
}

// The expected messages are fragments, so wording around them may change. What must stay is that
// the option at fault, and where it matters the rejected text, appears in the error.
TEST(HalOptions, RefusesWithAMessageNamingTheFault) {
  struct Case {
    std::vector<std::string_view> args;
    const char* message;
  };
  // The component name and the longest pin suffix must together fit in kHalNameLength. longName is
  // one character over that budget and longestName fills it exactly, so the pair pins down both
  // sides of the limit. Both strings are declared before the table because its views point into
  // them.
  const std::string longName(kHalNameLength - kLongestPinSuffix + 1, 'q');
  const std::string longestName(kHalNameLength - kLongestPinSuffix, 'q');
  // With nothing given, the missing --id is reported before the missing --profile. A value such as
  // -1 right after an option is taken as that option's value and then refused by range, not
  // treated as an unknown option. Duplicates count across both spellings, so --id=1 twice is
  // refused even with equal values. When both period units are given, the message names the later
  // one first.
  const Case cases[] = {
      {{}, "--id is required"},
      {{"--id", "1"}, "--profile is required"},
      {{"--profile", "p"}, "--id is required"},
      {{"--id"}, "--id needs a value"},
      {{"--id", "-1", "--profile", "p"}, "--id '-1' is not a device ID 0-255"},
      {{"--id", "256", "--profile", "p"}, "--id '256'"},
      {{"--id", "1x", "--profile", "p"}, "--id '1x'"},
      {{"--id", "", "--profile", "p"}, "--id ''"},
      {{"--id", "1", "--id", "3", "--profile", "p"}, "--id is given twice"},
      {{"--id", "1", "--profile", ""}, "--profile needs a file name"},
      {{"--id", "1", "--profile", "p", "--period-ms", "0"}, "--period-ms '0'"},
      {{"--id", "1", "--profile", "p", "--period-ms", "1001"}, "--period-ms '1001'"},
      {{"--id", "1", "--profile", "p", "--period-ms", "1.5"}, "--period-ms '1.5'"},
      {{"--id", "1", "--profile", "p", "--name", ""}, "--name must not be empty"},
      {{"--id", "1", "--profile", "p", "--name", "a b"}, "may hold only"},
      {{"--id", "1", "--profile", "p", "--name", "q.1."}, "must not begin or end with '.'"},
      {{"--id", "1", "--profile", "p", "--name", longName}, "is too long"},
      {{"--id", "1", "--profile", "p", "-v"}, "unknown option '-v'"},
      {{"1"}, "unexpected argument '1'"},
      {{"--id=1", "--profile=p", "--id=1"}, "--id is given twice"},
      {{"--id", "1", "--profile=p", "--period-ms=2", "--period-ms=2"},
       "--period-ms is given twice"},
      {{"--id", "1", "--profile", "p", "--period-us", "249"},
       "--period-us '249' is not a whole number of microseconds 250-1000000"},
      {{"--id", "1", "--profile", "p", "--period-us", "1000001"}, "--period-us '1000001'"},
      {{"--id", "1", "--profile", "p", "--period-us", "0"}, "--period-us '0'"},
      {{"--id", "1", "--profile", "p", "--period-us", "-500"}, "--period-us '-500'"},
      {{"--id", "1", "--profile", "p", "--period-us", "500.5"}, "--period-us '500.5'"},
      {{"--id", "1", "--profile", "p", "--period-us", "0.5ms"}, "--period-us '0.5ms'"},
      {{"--id", "1", "--profile", "p", "--period-us"}, "--period-us needs a value"},
      {{"--id", "1", "--profile", "p", "--period-ms", "0.5"}, "--period-ms '0.5'"},
      {{"--id", "1", "--profile", "p", "--period-ms", "1", "--period-us", "500"},
       "--period-us and --period-ms both set the period: give one of them"},
      {{"--id", "1", "--profile", "p", "--period-us=500", "--period-ms=1"},
       "--period-ms and --period-us both set the period"},
      {{"--id", "1", "--profile", "p", "--realtime=1"}, "--realtime takes no value"},
  };
  for (const Case& c : cases) {
    const ParsedCommandLine p = Parse(c.args);
    // A refusal leaves options empty and must not pass for a request for help, so a caller can
    // tell the three outcomes apart: options, help or error.
    EXPECT_FALSE(p.options) << c.message;
    EXPECT_FALSE(p.help);
    EXPECT_NE(p.error.find(c.message), std::string::npos) << p.error;
  }
  // The longest name that leaves room for every pin name is accepted.
  EXPECT_TRUE(Parse({"--id", "1", "--profile", "p", "--name", longestName}).options);
}

// The period in either unit, at the ends of its range and between; the
// real-time request as a flag.
TEST(HalOptions, TakesThePeriodInMillisecondsOrMicroseconds) {
  using std::chrono::microseconds;
  // The extra arguments are appended to a minimal valid line, so a failure can only come from the
  // period or real-time options. The empty first case checks the default of 1000 microseconds.
  struct Case {
    std::vector<std::string_view> extra;
    microseconds period;
    bool realtime;
  };
  const Case cases[] = {
      {{}, microseconds(1000), false},
      {{"--period-us", "250"}, microseconds(250), false},
      {{"--period-us=500"}, microseconds(500), false},
      {{"--period-us", "1500"}, microseconds(1500), false},
      {{"--period-us", "1000000"}, microseconds(1'000'000), false},
      {{"--period-ms", "1"}, microseconds(1000), false},
      {{"--period-ms", "1000"}, microseconds(1'000'000), false},
      {{"--realtime", "--period-us", "500"}, microseconds(500), true},
      {{"--period-ms=2", "--realtime"}, microseconds(2000), true},
  };
  for (const Case& c : cases) {
    std::vector<std::string_view> args = {"--id", "1", "--profile", "p"};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    const ParsedCommandLine p = Parse(args);
    ASSERT_TRUE(p.options) << p.error;
    // Durations in different units compare by length, so --period-ms=2 equals 2000 microseconds
    // whatever unit the option is stored in.
    EXPECT_EQ(p.options->period, c.period) << c.period.count();
    EXPECT_EQ(p.options->realtime, c.realtime) << c.period.count();
  }
}

// --help names every option the parser knows.
TEST(HalOptions, UsageNamesEveryOption) {
  for (const char* option :
       {"--id", "--profile", "--name", "--period-ms", "--period-us", "--realtime", "--help"})
    EXPECT_NE(UsageText().find(option), std::string::npos) << option;
}

// The grid after a period: on time, the next point; a period that ran into
// the next point or past several is followed at once by one for the last
// point passed, and the points before it are missed, not caught up.
TEST(PeriodGrid, ALongPeriodIsFollowedAtOnceAndNotCaughtUp) {
  using namespace std::chrono_literals;
  // The clock's epoch serves as the start of the period. The results are compared only as
  // distances from it, so no real time needs to pass.
  const PeriodLoop::Clock::time_point t0{};
  struct Case {
    std::chrono::nanoseconds period;
    std::chrono::nanoseconds ended;  // after the period's start
    std::chrono::nanoseconds next;   // after the period's start
    uint64_t missed;
  };
  // The step is the number of whole periods that fit in the time used, but at least one; the
  // missed points are that number less one. With a 1 ms period that ended after 2500 us, two
  // periods fit: the next start is the 2 ms point, already 500 us past, and only the 1 ms point is
  // missed. Ending 1 ns late misses nothing, because the 1 ms point itself is still run.
  const Case cases[] = {
      {1ms, 80us, 1ms, 0},        {1ms, 999'999ns, 1ms, 0}, {1ms, 1ms, 1ms, 0},
      {1ms, 1'000'001ns, 1ms, 0}, {1ms, 2500us, 2ms, 1},    {1ms, 12ms, 12ms, 11},
      {250us, 100us, 250us, 0},   {250us, 600us, 500us, 1}, {1s, 1500ms, 1s, 0},
  };
  for (const Case& c : cases) {
    const GridStep step = NextOnGrid(t0, t0 + c.ended, c.period);
    EXPECT_EQ(step.next - t0, c.next) << c.period.count() << " " << c.ended.count();
    EXPECT_EQ(step.missed, c.missed) << c.period.count() << " " << c.ended.count();
  }
}

// Real-time priority as far as the limit allows; a limit of 0 is refused
// with the remedy, and the cycle stays at normal priority.
TEST(Realtime, TheLimitBoundsThePriorityAndZeroRefusesIt) {
  struct Case {
    rlim_t limit;
    bool privileged;
    int priority;
    const char* notice;
  };
  // Without privilege the priority is the smaller of the limit and kRealtimePriority: 20 stays 20,
  // while 99 and RLIM_INFINITY both give 40. With privilege even a limit of 0 gives the full
  // priority. The space after each number in the expected text keeps "priority 1 " from matching a
  // longer number.
  const Case cases[] = {
      {0, false, 0, "RLIMIT_RTPRIO is 0"},
      {1, false, 1, "real-time priority 1 "},
      {20, false, 20, "real-time priority 20 "},
      {kRealtimePriority, false, kRealtimePriority, "real-time priority 40 "},
      {99, false, kRealtimePriority, "real-time priority 40 "},
      {RLIM_INFINITY, false, kRealtimePriority, "real-time priority 40 "},
      {0, true, kRealtimePriority, "real-time priority 40 "},
  };
  for (const Case& c : cases) {
    const RealtimeChoice choice = ChooseRealtime(c.limit, c.privileged);
    EXPECT_EQ(choice.priority, c.priority) << c.limit;
    EXPECT_NE(choice.notice.find(c.notice), std::string::npos) << choice.notice;
  }
  EXPECT_NE(ChooseRealtime(0, false).notice.find("normal priority"), std::string::npos);
  EXPECT_NE(ChooseRealtime(0, false).notice.find("limits.conf"), std::string::npos);
}

// Gives each test a folder of its own for profiles, so a test can check that reading leaves no
// extra file there.
class ProfileRead : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process ID and the test name together keep test programs that run at the same time out
    // of each other's folders.
    dir = fs::temp_directory_path() /
          ("quilex-hal-core-" + std::to_string(::getpid()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir);
  }
  // Read-only and locked files are removed too, since deleting a file needs write permission on
  // its folder, not on the file.
  void TearDown() override { fs::remove_all(dir); }

  std::string Write(const std::string& name, const std::string& content) {
    const fs::path p = dir / name;
    // Binary mode keeps the bytes as given, which the encoding and unchanged-content checks rely
    // on. The temporary stream closes at the end of this statement, so the file is complete before
    // anyone reads it.
    std::ofstream(p, std::ios::binary) << content;
    return p.string();
  }
  static std::string Content(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  fs::path dir;
};

TEST_F(ProfileRead, ReadsTheInstancesSectionAndNeverWritesTheFile) {
  // Empty keys are what the store drops while reading: a save would show.
  std::string text =
      std::string(quilex::haltest::kFullProfile) + "<!-- the host's own comment -->\n";
  // Replacing zero characters inserts the empty key just before the closing tag. If the profile
  // had no such tag, replace would throw and the test would fail instead of checking nothing.
  text.replace(text.find("</Preferences1>"), 0, "<QuilexMessage3></QuilexMessage3>\n  ");
  const std::string path = Write("p.xml", text);
  ::chmod(path.c_str(), 0444);
  // Taken after the chmod and before the read, so any later change of the write time belongs to
  // the reader.
  const auto before = fs::last_write_time(path);

  const ProfileReading r = ReadProfileSettings(path, 1);
  ASSERT_TRUE(r.settings) << r.error;
  EXPECT_TRUE(r.warning.empty()) << r.warning;
  EXPECT_EQ(r.settings->QuilexEndULEDrangeOutput2, 44);
  EXPECT_EQ(r.settings->QuilexMessage[1], "S %d rpm");
  EXPECT_EQ(r.settings->NumOfColumns, 3);
  // The content and the write time are both compared: a save that produced identical bytes would
  // still move the time.
  EXPECT_EQ(Content(path), text);
  EXPECT_EQ(fs::last_write_time(path), before);
  // Nothing is left beside the profile either.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
}

TEST_F(ProfileRead, AnotherInstanceReadsItsOwnSectionOrDefaults) {
  const std::string path = Write("p.xml", quilex::haltest::kFullProfile);
  // The profile holds no section for ID 3. That is a warning, not an error: settings are still
  // returned, filled with defaults, and not borrowed from section 1.
  const ProfileReading r = ReadProfileSettings(path, 3);
  ASSERT_TRUE(r.settings) << r.error;
  EXPECT_NE(r.warning.find("has no section Preferences3"), std::string::npos) << r.warning;
  EXPECT_EQ(r.settings->QuilexUseLEDrangeOutput, 0);
  EXPECT_EQ(r.settings->QuilexNumCols, 8);  // the settings table's default
}

TEST_F(ProfileRead, RefusesWhatIsNotAProfile) {
  struct Case {
    const char* name;
    const char* content;  // null: do not create
    const char* message;
  };
  const Case cases[] = {
      {"missing.xml", nullptr, "does not exist"},
      {"cut.xml", "<profile><Preferences1><QuilexEnc1>1</QuilexEnc1>", "not a well-formed XML"},
      {"text.xml", "QuilexEnc1=1\n", "not a well-formed XML"},
      {"empty.xml", "", "not a well-formed XML"},
      {"blank.xml", "<?xml version=\"1.0\"?>\n  \n", "not a well-formed XML"},
  };
  for (const Case& c : cases) {
    // A case without content only builds the path, so the reader meets a file that does not exist.
    const std::string path =
        c.content != nullptr ? Write(c.name, c.content) : (dir / c.name).string();
    const ProfileReading r = ReadProfileSettings(path, 1);
    EXPECT_FALSE(r.settings) << c.name;
    EXPECT_NE(r.error.find(c.message), std::string::npos) << c.name << ": " << r.error;
    // The error must carry the full path, so the user can see which profile was refused.
    EXPECT_NE(r.error.find(path), std::string::npos) << r.error;
  }
  // What the store itself cannot take is refused too, not read as defaults.
  std::string deep = "<profile>";
  // Counting up to and including the limit opens one element more than kMaxNestingDepth, inside
  // the root element. The second loop closes the same number, so the text is well formed and depth
  // is the only ground for refusing it.
  for (std::size_t i = 0; i <= ProfileStore::kMaxNestingDepth; ++i) deep += "<a>";
  for (std::size_t i = 0; i <= ProfileStore::kMaxNestingDepth; ++i) deep += "</a>";
  deep += "</profile>";
  const ProfileReading tooDeep = ReadProfileSettings(Write("deep.xml", deep), 1);
  EXPECT_FALSE(tooDeep.settings);
  EXPECT_NE(tooDeep.error.find("nests elements deeper than"), std::string::npos) << tooDeep.error;

  // A folder can exist and be opened by path, so it needs its own message rather than the one for
  // a missing file.
  const ProfileReading folder = ReadProfileSettings(dir.string(), 1);
  EXPECT_NE(folder.error.find("is a folder"), std::string::npos) << folder.error;
}

// The store's own reading: a profile declared in Windows-1252 keeps its 8-bit
// message characters.
TEST_F(ProfileRead, ReadsTextInTheDeclaredEncoding) {
  // The byte 0x80 is the euro sign in Windows-1252 but is not valid UTF-8 on its own, so a reader
  // that ignored the declaration would refuse or alter it. The percent sign ends the hex escape,
  // leaving exactly one such byte.
  const std::string path = Write("cp1252.xml",
                                 "<?xml version=\"1.0\" encoding=\"windows-1252\"?>\n"
                                 "<profile><Preferences1><QuilexMessage1>\x80%d</QuilexMessage1>"
                                 "</Preferences1></profile>\n");
  const ProfileReading r = ReadProfileSettings(path, 1);
  ASSERT_TRUE(r.settings) << r.error;
  EXPECT_EQ(r.settings->QuilexMessage[0], "\x80%d");
}

TEST_F(ProfileRead, RefusesAProfileItCannotRead) {
  // Permission bits do not stop root, so the refusal expected below could not occur.
  if (::geteuid() == 0) GTEST_SKIP() << "root reads every file";
  const std::string path = Write("locked.xml", quilex::haltest::kFullProfile);
  ::chmod(path.c_str(), 0);
  const ProfileReading r = ReadProfileSettings(path, 1);
  EXPECT_FALSE(r.settings);
  EXPECT_NE(r.error.find("cannot read profile"), std::string::npos) << r.error;
}

// Turns profile text into settings by way of a short-lived file, because the reader takes a path.
// The file is removed before value() is called, so it is gone even when the profile is refused and
// value() throws.
PluginSettings SettingsOf(const char* profile) {
  const fs::path p =
      fs::temp_directory_path() / ("quilex-hal-layout-" + std::to_string(::getpid()));
  std::ofstream(p) << profile;
  ProfileReading r = ReadProfileSettings(p.string(), 1);
  fs::remove(p);
  return r.settings.value();
}

// Collects the pin names a layout produces. The table is built over a state, so one is created
// here and kept alive while the entries are walked; the names are copied out and outlive both.
std::vector<std::string> Names(const PinLayout& layout) {
  PinState state = InitialState(layout);
  std::vector<std::string> names;
  for (const PinEntry& s : PinTable(layout, state)) names.push_back(s.name);
  return names;
}

bool Has(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

TEST(HalLayout, PinTableFollowsTheFunctionsInUse) {
  const PinLayout layout = LayoutFromSettings(SettingsOf(quilex::haltest::kFullProfile));
  const std::vector<std::string> names = Names(layout);
  // Board pins are numbered from 1 with two digits, and the first one leads the table.
  EXPECT_EQ(names.front(), "gpio.01.in");
  EXPECT_TRUE(Has(names, "gpio.44.out"));
  EXPECT_FALSE(Has(names, "gpio.43.out"));
  EXPECT_TRUE(Has(names, "encoder.3.scale"));
  // Encoder 2 is not in use, yet encoder 3 keeps its own number: unused functions leave gaps and
  // the rest are not renumbered.
  EXPECT_FALSE(Has(names, "encoder.2.count"));
  EXPECT_TRUE(Has(names, "key.2.3"));
  EXPECT_TRUE(Has(names, "lcd.2.value-2"));
  EXPECT_FALSE(Has(names, "pwm.3.duty"));
  for (const char* name : {"gpio.43.is-output", "gpio.44.invert-output", "encoder.1.rawcounts",
                           "encoder.1.velocity", "encoder.1.vel-window", "encoder.1.vel-timeout",
                           "analog.3.scale", "analog.3.offset", "spindle.enable", "spindle.scale"})
    EXPECT_TRUE(Has(names, name)) << name;
  EXPECT_FALSE(Has(names, "gpio.43.invert-output")) << "only outputs have an inversion";
  // Every name fits HAL's limit after the longest allowed component name, and
  // follows LinuxCNC's naming rule.
  for (const std::string& n : names) {
    // The added 1 is the dot that joins the component name to the pin name. This ties the table to
    // the name limit in the option parser: a pin name longer than the suffix allowance would let
    // an accepted component name overflow HAL's limit.
    EXPECT_LE(n.size() + 1, kLongestPinSuffix) << n;
    EXPECT_TRUE(quilex::haltest::FollowsHalNaming(n)) << n;
  }

  // Nothing in use: the inputs and their directions, the analog channels, the
  // status pins (connected, cycles, errors) and the safety pins (heartbeat,
  // fault, fault-reset).
  const PinLayout bare = LayoutFromSettings(PluginSettings{});
  // Each board pin contributes three entries and each analog channel four that no setting removes;
  // the last 6 are the three status and three safety pins. A new unconditional pin must be added
  // to this sum.
  EXPECT_EQ(Names(bare).size(), std::size_t{kBoardPinCount * 3 + kAnalogInputCount * 4 + 6});
}

TEST(HalLayout, KeyboardAndLcdLinesAreBoundedAsTheBoardIs) {
  struct Case {
    int rows, columns, lcdRows;
    int keyRows, keyColumns, lcdLines;
  };
  // Key rows and columns above 8 are cut to 8 and a negative count becomes 0, each on its own: -1
  // rows by 4 columns gives 0 and 4. Display lines are not clamped this way: 1, 2 and 4 pass
  // unchanged, but 3 gives 0 instead of the nearest size.
  const Case cases[] = {
      {2, 3, 1, 2, 3, 1},
      {8, 8, 2, 8, 8, 2},
      {12, 10, 4, 8, 8, 4},
      {-1, 4, 3, 0, 4, 0},
  };
  for (const Case& c : cases) {
    PluginSettings s;
    // The keyboard and the display are both switched on, so a 0 in the results comes from the size
    // given and not from an unused function.
    s.UseMatrixKB = 1;
    s.NumOfRows = c.rows;
    s.NumOfColumns = c.columns;
    s.QuilexUSELCD = 1;
    s.QuilexNumRows = static_cast<int16_t>(c.lcdRows);
    const PinLayout l = LayoutFromSettings(s);
    EXPECT_EQ(l.keyRows, c.keyRows) << c.rows;
    EXPECT_EQ(l.keyColumns, c.keyColumns) << c.columns;
    EXPECT_EQ(l.board.lcdLines, c.lcdLines) << c.lcdRows;
  }
}

TEST(HalLayout, StartStateHasComplementsAndStoredDuties) {
  PluginSettings s;
  s.QuilexUsePWMSpindle = 1;
  s.UseTextContrastControl = 1;
  // Stored duties are percentages and the pins carry fractions: 40 becomes 0.4, and 250 is cut to
  // 100, giving 1.0.
  s.SliderTextPWMval = 40;
  s.UseLEDbackLight = 1;
  s.LCDledPWMval = 250;  // out of range in the profile: full
  s.QuilexInverOutPuts = 1;
  s.QuilexUseLEDrangeOutput = 1;
  s.QuilexStartULEDrangeOutput = 2;
  s.QuilexEndULEDrangeOutput = 3;
  const PinState state = InitialState(LayoutFromSettings(s));
  // Every input starts false, so its complement must start true; otherwise the pair would
  // contradict each other until the first cycle.
  EXPECT_TRUE(std::all_of(state.inNot.begin(), state.inNot.end(), [](bool b) { return b; }));
  EXPECT_TRUE(std::none_of(state.in.begin(), state.in.end(), [](bool b) { return b; }));
  // The spindle has no stored duty and starts at 0, even though its output is in use.
  EXPECT_DOUBLE_EQ(state.pwmDuty[0], 0.0);
  EXPECT_DOUBLE_EQ(state.pwmDuty[1], 0.4);
  EXPECT_DOUBLE_EQ(state.pwmDuty[2], 1.0);
  // Pins 2 and 3 are outputs, inverted as the profile says; pin 1 an input.
  for (std::size_t i = 0; i < 4; ++i) {
    // The arrays count from 0 and the profile from 1, so the range 2 to 3 is indices 1 and 2.
    // Indices 0 and 3 check that neither end of the range spills over.
    EXPECT_EQ(state.isOutput[i], i == 1 || i == 2) << i;
    EXPECT_EQ(state.invertOutput[i], i == 1 || i == 2) << i;
  }
}

}  // namespace
}  // namespace quilex::hal
