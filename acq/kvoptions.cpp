/*
 * Builds the settings dialog in code, loads every control from the TOptions it was given, and
 * writes them back only through OK. The constructor lays out the widgets, connects the buttons and
 * calls FormCreate to fill them. SetDeviceModel, called afterwards, hides the sampling panel for
 * the Orca8x and makes StoreOptions keep 100 Hz. bnOKClick runs ValidateInput, then StoreOptions,
 * then accept; Cancel rejects with the options untouched.
 */
#include "acq/kvoptions.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStringList>
#include <QVBoxLayout>

#include "acq/models.h"
#include "platform/seams.h"

namespace {
constexpr int MinInterval = 10;
constexpr int MinSampleFreq = MinSampleRateHz;
constexpr int StdSampleFreq = 100;

// Sets the object name and hands the widget back, so a control can be created, named and stored in
// one expression.
template <typename T>
T* Named(T* widget, const char* name) {
  widget->setObjectName(QString::fromLatin1(name));
  return widget;
}

// A typed number; a text that is not one counts as the fallback.
int IntegerOf(const QString& text, int fallback) {
  bool ok = false;
  const int value = text.toInt(&ok);
  return ok ? value : fallback;
}
}  // namespace

TfrmOptions::TfrmOptions(TOptions& options, QWidget* parent) : QDialog(parent), Options(options) {
  setObjectName("frmOptions");
  setWindowTitle("Settings");

  gbAcquisition = Named(new QGroupBox("Acquisition settings"), "gbAcquisition");
  cbInvertSignal =
      Named(new QCheckBox("Invert the measured signal (when using switched electrodes)"),
            "cbInvertSignal");
  edDATAQ_4chan_request = Named(new QLineEdit, "edDATAQ_4chan_request");
  edDATAQ_8chan_request = Named(new QLineEdit, "edDATAQ_8chan_request");
  bnReset = Named(new QPushButton("Reset"), "bnReset");
  bnDATAQ_Help = Named(new QPushButton("Help"), "bnDATAQ_Help");
  for (QLineEdit* edit : {edDATAQ_4chan_request, edDATAQ_8chan_request}) edit->setMaximumWidth(80);
  auto* acquisition = new QGridLayout(gbAcquisition);
  // Only the empty column 4 stretches, so the label, edit, unit and button columns keep their
  // natural widths.
  acquisition->setColumnStretch(4, 1);
  acquisition->addWidget(cbInvertSignal, 0, 0, 1, 4);
  acquisition->addWidget(Named(new QLabel("Update interval for 2 and 4 channels"), "labInterval4"),
                         1, 0);
  acquisition->addWidget(edDATAQ_4chan_request, 1, 1);
  acquisition->addWidget(Named(new QLabel("milliseconds"), "labMilliseconds4"), 1, 2);
  acquisition->addWidget(bnReset, 1, 3);
  acquisition->addWidget(Named(new QLabel("Update interval for 8 channels"), "labInterval8"), 2, 0);
  acquisition->addWidget(edDATAQ_8chan_request, 2, 1);
  acquisition->addWidget(Named(new QLabel("milliseconds"), "labMilliseconds8"), 2, 2);
  acquisition->addWidget(bnDATAQ_Help, 2, 3);
  acquisition->addWidget(
      Named(new QLabel("NB: Only for measurements shorter than 1 hour. Longer measurements will "
                       "always use 500 millisecs."),
            "labNB"),
      3, 0, 1, 4);
  spResumeMinutes = Named(new QSpinBox, "spResumeMinutes");
  // The spin box's range bounds the minutes, so StoreOptions needs no check of its own.
  spResumeMinutes->setRange(0, TOptions::MaxResumeMinutes);
  acquisition->addWidget(
      Named(new QLabel("Wait for a lost device (minutes, 0: end the run)"), "labResumeMinutes"), 4,
      0);
  acquisition->addWidget(spResumeMinutes, 4, 1);
  spStatusPort = Named(new QSpinBox, "spStatusPort");
  // 0 to 65535 covers every TCP port, and the label gives 0 the meaning of no status page.
  spStatusPort->setRange(0, 65535);
  acquisition->addWidget(
      Named(new QLabel("Status page port on 127.0.0.1 (0: none)"), "labStatusPort"), 5, 0);
  acquisition->addWidget(spStatusPort, 5, 1);

  pnDevices = Named(new QWidget, "pnDevices");
  auto* devices = new QGridLayout(pnDevices);
  devices->setContentsMargins(0, 0, 0, 0);
  // The bool says whether the model gets an 8-channel button: DI-155 and DI-158 offer only 2 and
  // 4, and DI-158 labels its 4-channel button 4channels.
  devices->addWidget(ModelGroup("DI-148", "gbDI148", rbDI148, true), 0, 0);
  devices->addWidget(ModelGroup("DI-155", "gbDI155", rbDI155, false), 0, 1);
  devices->addWidget(ModelGroup("DI-158", "gbDI158", rbDI158, false, "4channels"), 0, 2);
  devices->addWidget(ModelGroup("DI-710", "gbDI710", rbDI710, true), 1, 0);
  devices->addWidget(ModelGroup("Demo", "gbDemo", rbDemo, true), 1, 1);
  devices->addWidget(ModelGroup("Orca8x", "gbOrca8x", rbOrca8x, true), 1, 2);

  rgProcessPriority =
      Named(new QGroupBox("Process priority during measurement"), "rgProcessPriority");
  rgProcessPriorityButtons = new QButtonGroup(rgProcessPriority);
  auto* priority = new QVBoxLayout(rgProcessPriority);
  // The button ids 0, 1 and 2 are the values FormCreate reads from and StoreOptions writes to
  // ProcessPriority.
  const char* priorityNames[] = {"rbPriorityNormal", "rbPriorityHigh", "rbPriorityRealTime"};
  const char* priorityCaptions[] = {"Normal", "High", "Real time"};
  for (int i = 0; i < 3; ++i) {
    auto* button = Named(new QRadioButton(priorityCaptions[i]), priorityNames[i]);
    rgProcessPriorityButtons->addButton(button, i);
    priority->addWidget(button);
  }

  pnSampling = Named(new QWidget, "pnSampling");
  auto* gbSampling = Named(new QGroupBox("Sampling"), "gbSampling");
  rbStdSampleFreq = Named(new QRadioButton("Standard sample frequency 100 Hz"), "rbStdSampleFreq");
  rbOtherSampleFreq = Named(new QRadioButton("Other sample frequency"), "rbOtherSampleFreq");
  edOtherSampleFreq = Named(new QLineEdit, "edOtherSampleFreq");
  edOtherSampleFreq->setMaximumWidth(80);
  labMaxSampleFreqInfo = Named(new QLabel, "labMaxSampleFreqInfo");
  auto* sampling = new QGridLayout(gbSampling);
  sampling->addWidget(rbStdSampleFreq, 0, 0, 1, 3);
  sampling->addWidget(rbOtherSampleFreq, 1, 0);
  sampling->addWidget(edOtherSampleFreq, 1, 1);
  sampling->addWidget(Named(new QLabel("Hz"), "labHz"), 1, 2);
  sampling->addWidget(labMaxSampleFreqInfo, 2, 0, 1, 3);
  auto* gbDI710Options = Named(new QGroupBox("DI-710"), "gbDI710Options");
  cbAlwaysDI710UL =
      Named(new QCheckBox("Always treat DI-710 as model DI-710-UL"), "cbAlwaysDI710UL");
  (new QVBoxLayout(gbDI710Options))->addWidget(cbAlwaysDI710UL);
  auto* samplingPanel = new QVBoxLayout(pnSampling);
  samplingPanel->setContentsMargins(0, 0, 0, 0);
  samplingPanel->addWidget(gbSampling);
  samplingPanel->addWidget(gbDI710Options);

  bnOK = Named(new QPushButton("OK"), "bnOK");
  bnCancel = Named(new QPushButton("Cancel"), "bnCancel");
  bnOK->setDefault(true);

  auto* right = new QVBoxLayout;
  right->addWidget(rgProcessPriority);
  right->addWidget(pnSampling);
  right->addStretch();
  auto* middle = new QHBoxLayout;
  middle->addWidget(pnDevices);
  middle->addLayout(right);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(bnOK);
  buttons->addWidget(bnCancel);
  // The texts that keys 1 to 9 place as marks during a run.
  gbMarks = Named(new QGroupBox("Marks (keys 1 to 9 during a run)"), "gbMarks");
  auto* marks = new QGridLayout(gbMarks);
  // Marks fill three rows column by column: key 5 gives row 1 and column 1, so its number label
  // sits in grid column 2 and its edit in column 3.
  for (int key = 1; key <= TOptions::MarkKeys; ++key) {
    auto* edit = new QLineEdit;
    edit->setObjectName(QStringLiteral("edMark%1").arg(key));
    edit->setMaxLength(80);
    edMarks << edit;
    const int row = (key - 1) % 3, column = (key - 1) / 3;
    marks->addWidget(new QLabel(QString::number(key)), row, 2 * column);
    marks->addWidget(edit, row, 2 * column + 1);
  }

  auto* form = new QVBoxLayout(this);
  form->addWidget(gbAcquisition);
  form->addLayout(middle);
  form->addWidget(gbMarks);
  form->addLayout(buttons);

  // Leaving either interval edit refreshes the frequency note; Cancel goes straight to reject, so
  // Options keeps its values.
  connect(edDATAQ_4chan_request, &QLineEdit::editingFinished, this,
          &TfrmOptions::edDATAQ_4chan_requestExit);
  connect(edDATAQ_8chan_request, &QLineEdit::editingFinished, this,
          &TfrmOptions::edDATAQ_8chan_requestExit);
  connect(bnReset, &QPushButton::clicked, this, &TfrmOptions::bnResetClick);
  connect(bnDATAQ_Help, &QPushButton::clicked, this, &TfrmOptions::bnDATAQ_HelpClick);
  connect(bnOK, &QPushButton::clicked, this, &TfrmOptions::bnOKClick);
  connect(bnCancel, &QPushButton::clicked, this, &QDialog::reject);

  // FormCreate is called last, once every control it writes to exists.
  FormCreate();
}

QGroupBox* TfrmOptions::ModelGroup(const QString& caption, const QString& name,
                                   TChannelButtons& buttons, bool eight,
                                   const QString& fourCaption) {
  auto* group = new QGroupBox(caption);
  group->setObjectName(name);
  auto* layout = new QVBoxLayout(group);
  // The button names follow the group's: gbDI148 gives rbDI148_2, rbDI148_4 and rbDI148_8.
  const QString prefix = "rb" + name.mid(2) + "_";
  auto add = [&](const QString& text, int count) {
    auto* button = new QRadioButton(text);
    button->setObjectName(prefix + QString::number(count));
    layout->addWidget(button);
    return button;
  };
  buttons.Two = add("2 channels", 2);
  buttons.Four = add(fourCaption, 4);
  // Without eight the Eight pointer stays null, which SelectCount and SelectedCount test for.
  if (eight) buttons.Eight = add("8 channels", 8);
  layout->addStretch();
  return group;
}

void TfrmOptions::SelectCount(const TChannelButtons& buttons, int count) {
  // A count the model has no button for, or any count other than 2, 4 and 8, checks nothing and
  // leaves the group as it was.
  if (count == 2 && buttons.Two) buttons.Two->setChecked(true);
  if (count == 4 && buttons.Four) buttons.Four->setChecked(true);
  if (count == 8 && buttons.Eight) buttons.Eight->setChecked(true);
}

int TfrmOptions::SelectedCount(const TChannelButtons& buttons) {
  // Two and Four must exist; a model without an 8-channel button reads as 4 whenever 2 is not
  // checked, and one with it reads as 8 when neither 2 nor 4 is.
  if (buttons.Two->isChecked()) return 2;
  if (!buttons.Eight) return 4;
  return buttons.Four->isChecked() ? 4 : 8;
}

void TfrmOptions::FormCreate() {
  // The model is cleared on every fill, so SetDeviceModel has to follow the constructor for the
  // Orca8x case to apply.
  FDeviceModel.clear();
  cbInvertSignal->setChecked(Options.InvertSignal);
  spResumeMinutes->setValue(Options.ResumeMinutes);
  spStatusPort->setValue(Options.StatusPort);
  for (int key = 1; key <= TOptions::MarkKeys; ++key)
    edMarks[key - 1]->setText(Options.MarkPreset(key));
  edDATAQ_4chan_request->setText(QString::number(Options.ReqTime4Chan));
  edDATAQ_8chan_request->setText(QString::number(Options.ReqTime8Chan));
  SelectCount(rbDI148, Options.NumChanDI148);
  SelectCount(rbDI155, Options.NumChanDI155);
  SelectCount(rbDI158, Options.NumChanDI158);
  SelectCount(rbDI710, Options.NumChanDI710);
  SelectCount(rbDemo, Options.NumChanDemo);
  SelectCount(rbOrca8x, Options.NumChanOrca8x);
  // A stored priority outside 0 to 2 finds no button and leaves all three unchecked.
  if (QAbstractButton* b = rgProcessPriorityButtons->button(Options.ProcessPriority))
    b->setChecked(true);
  // The edit always shows the stored frequency, so switching to Other brings back the last value;
  // any value but 100 selects Other.
  edOtherSampleFreq->setText(QString::number(Options.SampleFrequency));
  if (Options.SampleFrequency != StdSampleFreq)
    rbOtherSampleFreq->setChecked(true);
  else
    rbStdSampleFreq->setChecked(true);
  cbAlwaysDI710UL->setChecked(Options.AlwaysDI710UL);
  ShowSampleFreqInfo();
}

void TfrmOptions::SetDeviceModel(const QString& modelId) {
  FDeviceModel = modelId;
  pnSampling->setVisible(!IsOrca8xModel(modelId));
}

void TfrmOptions::ShowSampleFreqInfo() {
  // MinSampleFreq comes from MinSampleRateHz, and the range shown is the one ValidateInput
  // enforces for Other.
  labMaxSampleFreqInfo->setText(QString::asprintf(
      "Range is %d-%d - NB: DI-148, 8 channels max = 150 Hz", MinSampleFreq, MaxOtherSampleFreq));
}

void TfrmOptions::bnResetClick() {
  // 500 is also the value StoreOptions falls back to for an interval that is not a number.
  edDATAQ_4chan_request->setText("500");
  edDATAQ_8chan_request->setText("500");
}

QString TfrmOptions::HelpText() {
  // The texts use \r as the line break, and a line holding a single space separates paragraphs;
  // ValidateInput joins its messages the same way.
  return QStringLiteral(
             "The values given here determine how often the DATAQ device driver\rwill send data "
             "(display and hard disk).\r \rThe default value is 500 milliseconds for both 4 and 8 "
             "channels.\r \rLower update time:\r  Advantages: faster screen update, less points "
             "to process\r  Disadvantages: less time for processing, more chance of overrun\r "
             "\rHigher update time:\r  Advantages: more time for processing, less chance of "
             "overrun\r  Disadvantages: slower screen update, more points to process\r \rUpdate "
             "time range:\r  Minimum = 50 milliseconds\r  Maximum = depends on sample frequency "
             "and the number of channels\r \r") +
         QString::asprintf("For the default sample frequency %d Hz:", StdSampleFreq) + "\r" +
         " \r" + QString::asprintf("  For 4 channels: maximum=%d milliseconds", 4000) + "\r" +
         QString::asprintf("  For 8 channels: maximum=%d milliseconds", 2000) + " \r" + " \r" +
         "Fewer channels:\r" + "  Advantage: Less chance on overrun.";
}

void TfrmOptions::bnDATAQ_HelpClick() {
  Seams().Dialogs->Information(HelpText());
}

bool TfrmOptions::ValidateInput() {
  // The interval's upper bound follows the sampling choice, not the text in the frequency edit:
  // 4000 ms at the standard 100 Hz, 30000 ms with Other chosen.
  const int bound = rbStdSampleFreq->isChecked() ? 4000 : 30000;
  QStringList messages;
  // A text that is not a number counts as 0, below MinInterval, so it is refused.
  const int interval4 = IntegerOf(edDATAQ_4chan_request->text(), 0);
  if (interval4 < MinInterval || interval4 > bound)
    messages << QString::asprintf("Bad value for \"4 channel request data time\" (range is %d-%d)",
                                  MinInterval, bound);
  const int interval8 = IntegerOf(edDATAQ_8chan_request->text(), 0);
  if (interval8 < MinInterval || interval8 > bound)
    messages << QString::asprintf("Bad value for \"8 channel request data time\" (range is %d-%d)",
                                  MinInterval, bound);
  // The frequency edit is checked only when Other is chosen; with the standard choice its text is
  // ignored.
  if (rbOtherSampleFreq->isChecked()) {
    const int frequency = IntegerOf(edOtherSampleFreq->text(), 0);
    if (frequency < MinSampleFreq || frequency > MaxOtherSampleFreq)
      messages << QString::asprintf(
          "Bad value for \"Other sample frequency\" (%s)",
          qPrintable(QString::asprintf("range is %d-%d", MinSampleFreq, MaxOtherSampleFreq)));
  }
  if (messages.isEmpty()) return true;
  // All refusals go into one box, separated by an empty line, and the dialog stays open.
  Seams().Dialogs->Information(messages.join("\r \r"));
  return false;
}

void TfrmOptions::StoreOptions() {
  Options.InvertSignal = cbInvertSignal->isChecked();
  for (int key = 1; key <= TOptions::MarkKeys; ++key) {
    // simplified trims the text and collapses inner runs of whitespace; an edit left blank
    // restores that key's default text.
    const QString text = edMarks[key - 1]->text().simplified();
    Options.MarkPresets[key - 1] = text.isEmpty() ? TOptions::DefaultMarkPresets()[key - 1] : text;
  }
  Options.ReqTime4Chan = IntegerOf(edDATAQ_4chan_request->text(), 500);
  Options.ReqTime8Chan = IntegerOf(edDATAQ_8chan_request->text(), 500);
  Options.NumChanDI148 = SelectedCount(rbDI148);
  Options.NumChanDI155 = SelectedCount(rbDI155);
  Options.NumChanDI158 = SelectedCount(rbDI158);
  Options.NumChanDI710 = SelectedCount(rbDI710);
  Options.NumChanDemo = SelectedCount(rbDemo);
  Options.NumChanOrca8x = SelectedCount(rbOrca8x);
  // With the Orca8x set by SetDeviceModel the sampling panel is hidden, so 100 Hz is stored
  // whatever the hidden radio buttons say.
  if (rbStdSampleFreq->isChecked() || IsOrca8xModel(FDeviceModel))
    Options.SampleFrequency = StdSampleFreq;
  else
    Options.SampleFrequency = IntegerOf(edOtherSampleFreq->text(), StdSampleFreq);
  // checkedId gives -1 when no priority button is checked, and that value is stored.
  Options.ProcessPriority = rgProcessPriorityButtons->checkedId();
  Options.AlwaysDI710UL = cbAlwaysDI710UL->isChecked();
  Options.ResumeMinutes = spResumeMinutes->value();
  Options.StatusPort = spStatusPort->value();
}

void TfrmOptions::bnOKClick() {
  // On refused input nothing is stored and the dialog stays open; the options change only after
  // every check has passed.
  if (!ValidateInput()) return;
  StoreOptions();
  accept();
}
