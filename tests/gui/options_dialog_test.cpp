/*
 * Drives the settings dialog through its widgets while the dialog seam is routed to a scripted
 * double, so every message box is recorded instead of shown. Each test builds a TfrmOptions on a
 * TOptions, changes controls, clicks OK, Cancel, Reset or Help, and then compares the options with
 * expected values through Fields. In these tests the options change only on an accepted OK. A
 * refused OK shows one box that lists every bad value and keeps the dialog open with the user's
 * input. The allowed ranges depend on which sample frequency button is checked, and an amplifier
 * model hides the sampling panel and forces 100 Hz.
 */
#include <gtest/gtest.h>

#include <QButtonGroup>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <vector>

#include "acq/kvoptions.h"
#include "doubles/scripted_dialogs.h"
#include "platform/seams.h"

namespace {

// Gathers the option fields the dialog edits, with bools as 0 or 1, so a whole set can be compared
// in one EXPECT_EQ; ResumeMinutes is left out and has its own test.
std::vector<int> Fields(const TOptions& o) {
  return {o.ReqTime2Chan,    o.ReqTime4Chan,  o.ReqTime8Chan, o.NumChanDI148,  o.NumChanDI155,
          o.NumChanDI158,    o.NumChanDI710,  o.NumChanDemo,  o.NumChanOrca8x, o.SampleFrequency,
          o.ProcessPriority, o.AlwaysDI710UL, o.InvertSignal};
}

// The exact help text. Lines end in a bare carriage return, and a blank line is a space followed
// by a carriage return. Both the Help box and TfrmOptions::HelpText() must match it character for
// character.
const char* const HelpText =
    "The values given here determine how often the DATAQ device driver\r"
    "will send data (display and hard disk).\r"
    " \r"
    "The default value is 500 milliseconds for both 4 and 8 channels.\r"
    " \r"
    "Lower update time:\r"
    "  Advantages: faster screen update, less points to process\r"
    "  Disadvantages: less time for processing, more chance of overrun\r"
    " \r"
    "Higher update time:\r"
    "  Advantages: more time for processing, less chance of overrun\r"
    "  Disadvantages: slower screen update, more points to process\r"
    " \r"
    "Update time range:\r"
    "  Minimum = 50 milliseconds\r"
    "  Maximum = depends on sample frequency and the number of channels\r"
    " \r"
    "For the default sample frequency 100 Hz:\r"
    " \r"
    "  For 4 channels: maximum=4000 milliseconds\r"
    "  For 8 channels: maximum=2000 milliseconds \r"
    " \r"
    "Fewer channels:\r"
    "  Advantage: Less chance on overrun.";

// Members are built in declaration order, so the scripted dialogs exist before the override points
// the dialog seam at them, and they are destroyed after it.
class OptionsDialogTest : public ::testing::Test {
protected:
  TScriptedDialogs Dialogs;
  TSeamOverride<TDialogs> UseDialogs{&TSeamSet::Dialogs, Dialogs};
  // Holds defaults unless a test sets fields before building the form; the form writes its result
  // into this object.
  TOptions Options;

  // Looks up a child by object name and type. A missing child fails the test with its name but
  // still returns null, so callers must check the result before using it.
  template <typename T>
  static T* Find(const QWidget& form, const char* name) {
    T* widget = form.findChild<T*>(name);
    EXPECT_NE(widget, nullptr) << name;
    return widget;
  }
  // Returns false both when the button is unchecked and when no button has that name; Find has
  // already reported the second case.
  static bool Checked(const QWidget& form, const char* name) {
    auto* button = Find<QAbstractButton>(form, name);
    return button && button->isChecked();
  }
};

TEST_F(OptionsDialogTest, EveryControlCarriesItsNameAndCaption) {
  TfrmOptions form(Options);
  EXPECT_EQ(form.windowTitle(), "Settings");
  struct TCase {
    const char* Name;
    const char* Caption;
  };
  // The object name and expected caption of every button, so a renamed widget or a changed caption
  // fails under its own name.
  const std::vector<TCase> buttons = {
      {"cbInvertSignal", "Invert the measured signal (when using switched electrodes)"},
      {"bnReset", "Reset"},
      {"bnDATAQ_Help", "Help"},
      {"rbDI148_2", "2 channels"},
      {"rbDI148_4", "4 channels"},
      {"rbDI148_8", "8 channels"},
      {"rbDI155_2", "2 channels"},
      {"rbDI155_4", "4 channels"},
      {"rbDI158_2", "2 channels"},
      {"rbDI158_4", "4channels"},
      {"rbDI710_2", "2 channels"},
      {"rbDI710_4", "4 channels"},
      {"rbDI710_8", "8 channels"},
      {"rbDemo_2", "2 channels"},
      {"rbDemo_4", "4 channels"},
      {"rbDemo_8", "8 channels"},
      {"rbOrca8x_2", "2 channels"},
      {"rbOrca8x_4", "4 channels"},
      {"rbOrca8x_8", "8 channels"},
      {"rbStdSampleFreq", "Standard sample frequency 100 Hz"},
      {"rbOtherSampleFreq", "Other sample frequency"},
      {"cbAlwaysDI710UL", "Always treat DI-710 as model DI-710-UL"},
      {"bnOK", "OK"},
      {"bnCancel", "Cancel"},
  };
  // A button that Find could not locate is skipped here, after Find has already reported it.
  for (const TCase& c : buttons)
    if (auto* b = Find<QAbstractButton>(form, c.Name)) {
      EXPECT_EQ(b->text(), c.Caption) << c.Name;
    }
  // The two-and-four-channel device groups offer no 8-channel button.
  EXPECT_EQ(form.findChild<QRadioButton*>("rbDI155_8"), nullptr);
  EXPECT_EQ(form.findChild<QRadioButton*>("rbDI158_8"), nullptr);

  const std::vector<TCase> groups = {
      {"gbAcquisition", "Acquisition settings"},
      {"gbDI148", "DI-148"},
      {"gbDI155", "DI-155"},
      {"gbDI158", "DI-158"},
      {"gbDI710", "DI-710"},
      {"gbDemo", "Demo"},
      {"gbOrca8x", "Orca8x"},
      {"rgProcessPriority", "Process priority during measurement"},
      {"gbSampling", "Sampling"},
  };
  for (const TCase& c : groups)
    if (auto* g = Find<QGroupBox>(form, c.Name)) {
      EXPECT_EQ(g->title(), c.Caption) << c.Name;
    }

  QStringList priorities;
  // The button group lists its buttons in the order they were added, and the captions must come in
  // this order.
  for (QAbstractButton* b : form.rgProcessPriorityButtons->buttons()) priorities << b->text();
  EXPECT_EQ(priorities, QStringList({"Normal", "High", "Real time"}));
  QStringList labels;
  // Labels are matched by text alone, because the test does not use their object names.
  for (QLabel* l : form.findChildren<QLabel*>()) labels << l->text();
  for (const char* text :
       {"Update interval for 2 and 4 channels", "Update interval for 8 channels", "milliseconds",
        "Hz",
        "NB: Only for measurements shorter than 1 hour. Longer measurements will always use 500 "
        "millisecs."})
    EXPECT_TRUE(labels.contains(text)) << text;
  // Find is called here only for its check that each of these edits and panels exists.
  for (const char* name : {"edDATAQ_4chan_request", "edDATAQ_8chan_request", "edOtherSampleFreq"})
    Find<QLineEdit>(form, name);
  for (const char* name : {"pnDevices", "pnSampling"}) Find<QWidget>(form, name);
}

TEST_F(OptionsDialogTest, FormCreateShowsTheOptions) {
  Options.InvertSignal = true;
  Options.ReqTime4Chan = 300;
  Options.ReqTime8Chan = 600;
  Options.NumChanDI148 = 4;
  Options.NumChanDI155 = 2;
  Options.NumChanDI158 = 4;
  Options.NumChanDI710 = 2;
  Options.NumChanDemo = 8;
  Options.NumChanOrca8x = 4;
  Options.ProcessPriority = 2;
  Options.AlwaysDI710UL = true;
  TfrmOptions form(Options);

  // Without SetDeviceModel, the model string stays empty.
  EXPECT_TRUE(form.DeviceModel().isEmpty());
  EXPECT_TRUE(form.cbInvertSignal->isChecked());
  EXPECT_EQ(form.edDATAQ_4chan_request->text(), "300");
  EXPECT_EQ(form.edDATAQ_8chan_request->text(), "600");
  // Each stored channel count checks the matching radio button. ProcessPriority 2 checks the
  // real-time button, and the default frequency checks the standard button.
  const char* checked[] = {"rbDI148_4", "rbDI155_2",  "rbDI158_4",          "rbDI710_2",
                           "rbDemo_8",  "rbOrca8x_4", "rbPriorityRealTime", "rbStdSampleFreq"};
  for (const char* name : checked) EXPECT_TRUE(Checked(form, name)) << name;
  const char* unchecked[] = {"rbDI148_2", "rbDI148_8", "rbDI155_4",  "rbDI158_2",
                             "rbDI710_8", "rbDemo_4",  "rbOrca8x_8", "rbOtherSampleFreq"};
  for (const char* name : unchecked) EXPECT_FALSE(Checked(form, name)) << name;
  EXPECT_EQ(form.rgProcessPriorityButtons->checkedId(), 2);
  // The other-frequency edit shows the stored frequency even while the standard button is checked.
  EXPECT_EQ(form.edOtherSampleFreq->text(), "100");
  EXPECT_TRUE(form.cbAlwaysDI710UL->isChecked());
  EXPECT_EQ(form.labMaxSampleFreqInfo->text(),
            "Range is 10-300 - NB: DI-148, 8 channels max = 150 Hz");
}

// How long a run waits for its lost device: shown, and stored on OK only.
TEST_F(OptionsDialogTest, TheWaitForALostDeviceIsShownAndStored) {
  Options.ResumeMinutes = 20;
  TfrmOptions form(Options);
  auto* spin = Find<QSpinBox>(form, "spResumeMinutes");
  ASSERT_NE(spin, nullptr);
  EXPECT_EQ(spin->value(), 20);
  EXPECT_EQ(spin->maximum(), TOptions::MaxResumeMinutes);
  EXPECT_EQ(Find<QLabel>(form, "labResumeMinutes")->text(),
            "Wait for a lost device (minutes, 0: end the run)");
  // The value is changed in the first form and then cancelled, so Options must keep 20.
  spin->setValue(90);
  form.bnCancel->click();
  EXPECT_EQ(Options.ResumeMinutes, 20);
  // A fresh form on the same options; this time OK stores the spin box value.
  TfrmOptions again(Options);
  again.show();
  again.spResumeMinutes->setValue(90);
  again.bnOK->click();
  EXPECT_EQ(Options.ResumeMinutes, 90);
}

// Any frequency other than the standard 100 Hz checks the Other button and shows the value in its
// edit.
TEST_F(OptionsDialogTest, AnotherSampleFrequencySelectsTheOtherButton) {
  Options.SampleFrequency = 200;
  TfrmOptions form(Options);
  EXPECT_TRUE(form.rbOtherSampleFreq->isChecked());
  EXPECT_FALSE(form.rbStdSampleFreq->isChecked());
  EXPECT_EQ(form.edOtherSampleFreq->text(), "200");
}

TEST_F(OptionsDialogTest, OkStoresTheControls) {
  // Set beforehand to show that OK leaves fields without a control untouched.
  Options.ReqTime2Chan = 77;
  TfrmOptions form(Options);
  // Shown so that OK can close it; isVisible is checked afterwards.
  form.show();
  form.cbInvertSignal->setChecked(true);
  form.edDATAQ_4chan_request->setText("120");
  form.edDATAQ_8chan_request->setText("3000");
  for (const char* name : {"rbDI148_2", "rbDI155_2", "rbDI158_2", "rbDI710_4", "rbDemo_2",
                           "rbOrca8x_4", "rbPriorityNormal", "rbOtherSampleFreq"})
    Find<QAbstractButton>(form, name)->setChecked(true);
  form.edOtherSampleFreq->setText("250");
  form.cbAlwaysDI710UL->setChecked(true);
  form.bnOK->click();

  EXPECT_EQ(form.result(), QDialog::Accepted);
  EXPECT_FALSE(form.isVisible());
  TOptions expected;
  expected.ReqTime2Chan = 77;  // the dialog has no control for it
  expected.InvertSignal = true;
  expected.ReqTime4Chan = 120;
  expected.ReqTime8Chan = 3000;
  expected.NumChanDI148 = 2;
  expected.NumChanDI155 = 2;
  expected.NumChanDI158 = 2;
  expected.NumChanDI710 = 4;
  expected.NumChanDemo = 2;
  expected.NumChanOrca8x = 4;
  // The normal priority button stands for 0.
  expected.ProcessPriority = 0;
  expected.SampleFrequency = 250;
  expected.AlwaysDI710UL = true;
  EXPECT_EQ(Fields(Options), Fields(expected));
}

TEST_F(OptionsDialogTest, TheUpdateIntervalBoundFollowsTheSampleFrequencyChoice) {
  struct TCase {
    const char* Interval;
    bool Other;
    const char* Refusal;  // empty: accepted
  };
  // With the standard frequency the 4-channel bound is 10..4000 ms, and with the other frequency
  // it is 10..30000 ms. Text that is not a number, or is empty, is refused under either choice.
  const std::vector<TCase> cases = {
      {"5000", false, "Bad value for \"4 channel request data time\" (range is 10-4000)"},
      {"4000", false, ""},
      {"10", false, ""},
      {"9", false, "Bad value for \"4 channel request data time\" (range is 10-4000)"},
      {"5000", true, ""},
      {"30000", true, ""},
      {"30001", true, "Bad value for \"4 channel request data time\" (range is 10-30000)"},
      {"abc", true, "Bad value for \"4 channel request data time\" (range is 10-30000)"},
      {"", false, "Bad value for \"4 channel request data time\" (range is 10-4000)"},
  };
  for (const TCase& c : cases) {
    // A fresh options object and form for each case, so a refused case leaves nothing behind for
    // the next one.
    TOptions options;
    TfrmOptions form(options);
    form.show();
    form.edDATAQ_4chan_request->setText(c.Interval);
    (c.Other ? form.rbOtherSampleFreq : form.rbStdSampleFreq)->setChecked(true);
    form.edOtherSampleFreq->setText("200");
    // An empty Refusal marks a case that must be accepted, so no box is scripted for it;
    // VerifyDone then checks that the script was used up.
    const bool refused = *c.Refusal != '\0';
    if (refused) Dialogs.ExpectInformation(c.Refusal);
    form.bnOK->click();
    Dialogs.VerifyDone();
    // A refused OK keeps the dialog open and leaves every option at its default. An accepted OK
    // closes the dialog and stores the typed number; for example, "30000" with the other frequency
    // gives ReqTime4Chan 30000.
    EXPECT_EQ(form.isVisible(), refused) << c.Interval;
    if (refused) {
      EXPECT_EQ(Fields(options), Fields(TOptions())) << c.Interval;
    } else {
      EXPECT_EQ(options.ReqTime4Chan, QString(c.Interval).toInt()) << c.Interval;
    }
  }
}

TEST_F(OptionsDialogTest, AllRefusalsShareOneBox) {
  TfrmOptions form(Options);
  form.show();
  form.edDATAQ_4chan_request->setText("5");
  form.edDATAQ_8chan_request->setText("50000");
  form.rbOtherSampleFreq->setChecked(true);
  form.edOtherSampleFreq->setText("301");
  // The empty expectation accepts whatever text the single box shows, and the full text is
  // compared below. There are three bad values: 5 is below the minimum of 10, 50000 is above the
  // 30000 bound for the other frequency, and 301 is above 300. Their messages are joined by a
  // carriage return, a space and another carriage return.
  Dialogs.ExpectInformation("");
  EXPECT_FALSE(form.ValidateInput());
  ASSERT_EQ(Dialogs.ShownTexts().size(), 1);
  EXPECT_EQ(Dialogs.ShownTexts()[0],
            "Bad value for \"4 channel request data time\" (range is 10-30000)\r \r"
            "Bad value for \"8 channel request data time\" (range is 10-30000)\r \r"
            "Bad value for \"Other sample frequency\" (range is 10-300)");
}

TEST_F(OptionsDialogTest, ANonNumericOtherFrequencyKeepsTheDialogOpen) {
  TfrmOptions form(Options);
  form.show();
  form.rbOtherSampleFreq->setChecked(true);
  form.edOtherSampleFreq->setText("abc");
  Dialogs.ExpectInformation("Bad value for \"Other sample frequency\" (range is 10-300)");
  form.bnOK->click();
  ASSERT_EQ(Dialogs.ShownTexts().size(), 1);
  EXPECT_TRUE(Dialogs.ShownTexts()[0].endsWith("range is 10-300)"));
  EXPECT_TRUE(form.isVisible());
  // The dialog is neither accepted nor closed, and the options keep their defaults.
  EXPECT_NE(form.result(), QDialog::Accepted);
  EXPECT_EQ(form.edOtherSampleFreq->text(), "abc");  // the user's input stays
  EXPECT_EQ(Fields(Options), Fields(TOptions()));
}

TEST_F(OptionsDialogTest, TheStandardFrequencyIgnoresTheOtherFrequencyEdit) {
  TfrmOptions form(Options);
  // The form is never shown and the edit holds non-numeric text. OK still accepts, because with
  // the standard button checked the edit is not checked and 100 Hz is stored.
  form.edOtherSampleFreq->setText("abc");
  form.bnOK->click();
  EXPECT_EQ(form.result(), QDialog::Accepted);
  EXPECT_EQ(Options.SampleFrequency, 100);
}

TEST_F(OptionsDialogTest, TheAmplifierAlwaysSamplesAt100Hz) {
  Options.SampleFrequency = 200;
  TfrmOptions form(Options);
  // The amplifier model string hides the sampling panel, and OK then stores 100 Hz even though
  // Other with 200 was checked.
  form.SetDeviceModel("ORCA8X");
  form.show();
  EXPECT_EQ(form.DeviceModel(), "ORCA8X");
  EXPECT_FALSE(form.pnSampling->isVisible());
  ASSERT_TRUE(form.rbOtherSampleFreq->isChecked());
  form.bnOK->click();
  EXPECT_EQ(form.result(), QDialog::Accepted);
  EXPECT_EQ(Options.SampleFrequency, 100);

  TfrmOptions dataq(Options);
  // A different model string shows the sampling panel again.
  dataq.SetDeviceModel("158");
  dataq.show();
  EXPECT_TRUE(dataq.pnSampling->isVisible());
}

TEST_F(OptionsDialogTest, CancelChangesNothing) {
  TfrmOptions form(Options);
  form.show();
  form.cbInvertSignal->setChecked(true);
  form.edDATAQ_4chan_request->setText("1000");
  form.rbDemo.Two->setChecked(true);
  form.rbOtherSampleFreq->setChecked(true);
  form.edOtherSampleFreq->setText("abc");
  // Cancel runs no validation: the invalid other frequency raises no box, and nothing is stored.
  form.bnCancel->click();
  EXPECT_EQ(form.result(), QDialog::Rejected);
  EXPECT_FALSE(form.isVisible());
  EXPECT_EQ(Fields(Options), Fields(TOptions()));
}

TEST_F(OptionsDialogTest, ResetPutsBothIntervalsTo500) {
  Options.ReqTime4Chan = 100;
  Options.ReqTime8Chan = 2000;
  TfrmOptions form(Options);
  // Reset only rewrites the two interval edits; the stored options still change only through OK.
  form.bnReset->click();
  EXPECT_EQ(form.edDATAQ_4chan_request->text(), "500");
  EXPECT_EQ(form.edDATAQ_8chan_request->text(), "500");
  EXPECT_EQ(Options.ReqTime4Chan, 100);  // only OK stores
}

TEST_F(OptionsDialogTest, HelpShowsTheHelpText) {
  TfrmOptions form(Options);
  // The expectation holds just the opening words; the whole text is checked through ShownTexts.
  Dialogs.ExpectInformation("The values given here");
  form.bnDATAQ_Help->click();
  ASSERT_EQ(Dialogs.ShownTexts().size(), 1);
  EXPECT_EQ(Dialogs.ShownTexts()[0], HelpText);
  EXPECT_EQ(TfrmOptions::HelpText(), HelpText);
}

}  // namespace
