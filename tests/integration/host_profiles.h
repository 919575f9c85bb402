// SPDX-License-Identifier: GPL-2.0-or-later
// The table of profiles that both hosts (the plug-in and quilex-hal) must
// set the board up from byte for byte alike, and drive alike for the same
// inputs: ranges over reserved pins, inverted outputs, the LCD on 1 to 4
// rows, PWM percentages inside and beyond 0..100, the spindle on pin 43 and
// on PWM. The integration test runs the component's core in process, the
// HAL test the component itself under halrun.
#pragma once

#include <string>

namespace quilex::testing {

inline constexpr int kBaseLed = 500;

struct HostsCase {
  const char* name;
  const char* xml;  // the section's elements besides the base LED and the two percentages
  int contrast;     // SliderTextPWMval (UseTextContrastControl on)
  int backLight;    // LCDledPWMval (UseLEDbackLight on)
  double spindle;   // DRO 99 with LEDs 11 and 164 on; spindle.speed and pwm.1.duty
};

inline const HostsCase kHostsCases[] = {
    // Output ranges over the LCD pins (23-26, 28-30), the spindle pin 43 and
    // a keyboard row pin, the second range far beyond pin 55; LCD 4 x 20.
    {"RangesOverReservedPins",
     "<QuilexUseLEDrangeOutput>1</QuilexUseLEDrangeOutput>"
     "<QuilexStartULEDrangeOutput>20</QuilexStartULEDrangeOutput>"
     "<QuilexEndULEDrangeOutput>31</QuilexEndULEDrangeOutput>"
     "<QuilexUseLEDrangeOutput2>1</QuilexUseLEDrangeOutput2>"
     "<QuilexStartULEDrangeOutput2>40</QuilexStartULEDrangeOutput2>"
     "<QuilexEndULEDrangeOutput2>2000000</QuilexEndULEDrangeOutput2>"
     "<Quilexspinoutput>1</Quilexspinoutput>"
     "<QuilexUSELCD>1</QuilexUSELCD><QuilexNumRows>4</QuilexNumRows>"
     "<QuilexNumCols>20</QuilexNumCols>"
     "<UseMatrixKB>1</UseMatrixKB><NumOfRows>2</NumOfRows><NumOfColumns>3</NumOfColumns>"
     "<RowPinNum1>52</RowPinNum1><RowPinNum2>53</RowPinNum2>"
     "<ColumnPinNum1>1</ColumnPinNum1><ColumnPinNum2>2</ColumnPinNum2>"
     "<ColumnPinNum3>3</ColumnPinNum3>",
     50, 100, 0.57},
    // Inverted outputs; a second range whose ends are below pin 1 overlaps
    // the first once raised; LCD on 1 row.
    {"InvertedOutputsRaisedRange",
     "<QuilexInverOutPuts>1</QuilexInverOutPuts>"
     "<QuilexUseLEDrangeOutput>1</QuilexUseLEDrangeOutput>"
     "<QuilexStartULEDrangeOutput>1</QuilexStartULEDrangeOutput>"
     "<QuilexEndULEDrangeOutput>8</QuilexEndULEDrangeOutput>"
     "<QuilexUseLEDrangeOutput2>1</QuilexUseLEDrangeOutput2>"
     "<QuilexStartULEDrangeOutput2>-4</QuilexStartULEDrangeOutput2>"
     "<QuilexEndULEDrangeOutput2>0</QuilexEndULEDrangeOutput2>"
     "<QuilexUSELCD>1</QuilexUSELCD><QuilexNumRows>1</QuilexNumRows>"
     "<QuilexNumCols>16</QuilexNumCols>",
     0, 250, 0.0},
    // The spindle on PWM, the LCD on 2 rows, a negative percentage.
    {"SpindleOnPwmLcdTwoRows",
     "<QuilexUsePWMSpindle>1</QuilexUsePWMSpindle>"
     "<QuilexUseLEDrangeOutput>1</QuilexUseLEDrangeOutput>"
     "<QuilexStartULEDrangeOutput>33</QuilexStartULEDrangeOutput>"
     "<QuilexEndULEDrangeOutput>55</QuilexEndULEDrangeOutput>"
     "<QuilexUSELCD>1</QuilexUSELCD><QuilexNumRows>2</QuilexNumRows>"
     "<QuilexNumCols>20</QuilexNumCols>",
     -5, 57, 0.29},
    // The spindle on pin 43 and on PWM at once, the LCD on 3 rows (no line
    // is written), a range that ends before it starts.
    {"SpindleOnPin43AndPwmLcdThreeRows",
     "<QuilexUsePWMSpindle>1</QuilexUsePWMSpindle><Quilexspinoutput>1</Quilexspinoutput>"
     "<QuilexUseLEDrangeOutput>1</QuilexUseLEDrangeOutput>"
     "<QuilexStartULEDrangeOutput>41</QuilexStartULEDrangeOutput>"
     "<QuilexEndULEDrangeOutput>45</QuilexEndULEDrangeOutput>"
     "<QuilexUseLEDrangeOutput2>1</QuilexUseLEDrangeOutput2>"
     "<QuilexStartULEDrangeOutput2>12</QuilexStartULEDrangeOutput2>"
     "<QuilexEndULEDrangeOutput2>10</QuilexEndULEDrangeOutput2>"
     "<QuilexUSELCD>1</QuilexUSELCD><QuilexNumRows>3</QuilexNumRows>"
     "<QuilexNumCols>20</QuilexNumCols>",
     100, -5, 1.0},
};

// The profile document of a case, for instance 1 (section Preferences1).
inline std::string ProfileXml(const HostsCase& c) {
  return "<?xml version=\"1.0\"?>\n<profile><Preferences1><QuilexBaseLEDnum>" +
         std::to_string(kBaseLed) + "</QuilexBaseLEDnum>" + c.xml +
         "<UseTextContrastControl>1</UseTextContrastControl><SliderTextPWMval>" +
         std::to_string(c.contrast) +
         "</SliderTextPWMval><UseLEDbackLight>1</UseLEDbackLight><LCDledPWMval>" +
         std::to_string(c.backLight) + "</LCDledPWMval></Preferences1></profile>\n";
}

}  // namespace quilex::testing
