// SPDX-License-Identifier: GPL-2.0-or-later
// Profiles the component's tests load: one that puts every function of the
// board in use, as a machine's configuration would.
#pragma once

namespace quilex::haltest {

// Instance 1: outputs on pins 1-8 and 40-44 (43 is the spindle's analog
// output, so it stays out), encoders 1 and 3, spindle and contrast PWM, a
// 2 x 3 keyboard on pins 45-49, a 2-line LCD of 16 columns with templates.
inline constexpr const char* kFullProfile = R"(<?xml version="1.0"?>
<profile>
  <Preferences1>
    <QuilexUseLEDrangeOutput>1</QuilexUseLEDrangeOutput>
    <QuilexStartULEDrangeOutput>1</QuilexStartULEDrangeOutput>
    <QuilexEndULEDrangeOutput>8</QuilexEndULEDrangeOutput>
    <QuilexUseLEDrangeOutput2>1</QuilexUseLEDrangeOutput2>
    <QuilexStartULEDrangeOutput2>40</QuilexStartULEDrangeOutput2>
    <QuilexEndULEDrangeOutput2>44</QuilexEndULEDrangeOutput2>
    <Quilexspinoutput>1</Quilexspinoutput>
    <QuilexEnc1>1</QuilexEnc1>
    <QuilexEnc3>1</QuilexEnc3>
    <QuilexUsePWMSpindle>1</QuilexUsePWMSpindle>
    <UseTextContrastControl>1</UseTextContrastControl>
    <SliderTextPWMval>40</SliderTextPWMval>
    <LCDledPWMval>70</LCDledPWMval>
    <UseMatrixKB>1</UseMatrixKB>
    <NumOfRows>2</NumOfRows>
    <NumOfColumns>3</NumOfColumns>
    <RowPinNum1>45</RowPinNum1>
    <RowPinNum2>46</RowPinNum2>
    <ColumnPinNum1>47</ColumnPinNum1>
    <ColumnPinNum2>48</ColumnPinNum2>
    <ColumnPinNum3>49</ColumnPinNum3>
    <QuilexUSELCD>1</QuilexUSELCD>
    <QuilexNumRows>2</QuilexNumRows>
    <QuilexNumCols>16</QuilexNumCols>
    <QuilexMessage1>X %8.3f</QuilexMessage1>
    <QuilexMessage2>S %d rpm</QuilexMessage2>
  </Preferences1>
</profile>
)";

}  // namespace quilex::haltest
