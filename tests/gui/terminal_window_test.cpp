// The terminal window on a pty linked as a COM port, the test playing the device.
#include <gtest/gtest.h>
#include <termios.h>

#include <QButtonGroup>
#include <QCheckBox>
#include <QCoreApplication>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTimer>
#include <vector>

#include "amp/kvterm.h"
#include "common/temp_dir.h"
#include "common/wait_for.h"
#include "platform/seams.h"
#include "tools/pty.h"

namespace {

// The COM number under which the pty is linked in the temporary ports folder; OpenPort dials it in
// so that the window opens the pty.
constexpr int Com = 12;

class TerminalWindowTest : public TTempDirTest {
protected:
  void SetUp() override {
    // The ports folder is pointed at the temporary folder before any window exists, so that
    // resolving COM12 finds the pty link rather than a fixed /dev node.
    qputenv("TAVRIN_PORTS_DIR", Dir.path().toLocal8Bit());
    ASSERT_TRUE(Pty.Open()) << Pty.Error().toStdString();
    // Without this link the window would resolve COM12 to a real device, and every open below
    // would test the wrong line.
    ASSERT_TRUE(Pty.LinkAs(Dir.path(), Com));
  }
  // The variable is cleared so that later tests in the same process do not resolve ports into a
  // folder that no longer exists.
  void TearDown() override { qunsetenv("TAVRIN_PORTS_DIR"); }

  void OpenPort(TfrmTerm& form) {
    form.spedPort->setValue(Com);
    form.bnOpen->click();
  }
  // The speed the port was set to, as the line itself carries it.
  speed_t LineSpeed() const {
    termios t{};
    // B0 stands for an unreadable line, and no case expects it, so a failed tcgetattr fails the
    // comparison instead of passing silently.
    if (::tcgetattr(Pty.MasterFd(), &t) != 0) return B0;
    return ::cfgetospeed(&t);
  }
  // Lets the window's timer run until the memo ends with text.
  static bool WaitForMemoEnd(TfrmTerm& form, const QString& text) {
    // The memo is filled only by Timer1, and that timer fires only while events are processed, so
    // the wait has to pump the event loop rather than sleep.
    return ProcessEventsUntil([&] { return form.Memo1->toPlainText().endsWith(text); });
  }

  TPty Pty;
};

TEST_F(TerminalWindowTest, ControlsStartClosed) {
  TfrmTerm form;
  EXPECT_EQ(form.windowTitle(), "Terminal");
  EXPECT_EQ(form.labCOM->text(), "COM");
  EXPECT_EQ(form.spedPort->minimum(), 1);
  EXPECT_EQ(form.spedPort->maximum(), 255);
  EXPECT_EQ(form.spedPort->value(), 1);
  EXPECT_EQ(form.rgTerminator->title(), "Terminator");
  EXPECT_EQ(form.rgModel->title(), "Model");
  const QStringList terminators{"CR", "LF", "CRLF", "None"};
  for (int i = 0; i < terminators.size(); ++i)
    EXPECT_EQ(form.rgTerminatorButtons->button(i)->text(), terminators[i]);
  // Each button's id is its index in the list above, so the checked id can be compared directly
  // with the enum constant.
  EXPECT_EQ(form.rgTerminatorButtons->checkedId(), TfrmTerm::TermCRLF);
  EXPECT_EQ(form.rgModelButtons->button(0)->text(), "Dataq");
  EXPECT_EQ(form.rgModelButtons->button(1)->text(), "Orca");
  EXPECT_EQ(form.rgModelButtons->checkedId(), TfrmTerm::ModelOrca);
  EXPECT_EQ(form.bnOpen->text(), "Open");
  EXPECT_FALSE(form.PortOpen());
  EXPECT_EQ(form.edCmd->text(), "?");
  EXPECT_EQ(form.bnSend->text(), "Send");
  EXPECT_FALSE(form.bnSend->isEnabled());
  EXPECT_EQ(form.cbPrefixNul->text(), "Prefix with NUL");
  EXPECT_FALSE(form.cbPrefixNul->isChecked());
  EXPECT_TRUE(form.Memo1->font().fixedPitch());
  EXPECT_EQ(form.Memo1->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
  EXPECT_EQ(form.Memo1->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
  EXPECT_EQ(form.lbInfo->text(), "-");
  EXPECT_FALSE(form.Timer1->isActive());
  EXPECT_EQ(form.Timer1->interval(), 100);
  // findChild matches by object name, so each widget must carry exactly the name that is listed
  // here.
  for (const char* name : {"labCOM", "spedPort", "rgTerminator", "rgModel", "bnOpen", "edCmd",
                           "bnSend", "cbPrefixNul", "Memo1", "lbInfo"})
    EXPECT_NE(form.findChild<QWidget*>(name), nullptr) << name;
}

TEST_F(TerminalWindowTest, OpensAtTheModelsSpeedAndCloses) {
  // Dataq opens at 38400 and Orca at 115200. The speed is read back from the master side of the
  // pty, so it is the speed the window really set on the line.
  const std::vector<std::pair<int, speed_t>> cases = {{TfrmTerm::ModelDataq, B38400},
                                                      {TfrmTerm::ModelOrca, B115200}};
  for (const auto& [model, speed] : cases) {
    // A fresh form for each model starts from closed, so the memo holds only this case's lines.
    TfrmTerm form;
    form.rgModelButtons->button(model)->click();
    OpenPort(form);
    EXPECT_EQ(LineSpeed(), speed) << model;
    EXPECT_EQ(form.bnOpen->text(), "Close");
    EXPECT_TRUE(form.PortOpen());
    EXPECT_TRUE(form.bnSend->isEnabled());
    EXPECT_TRUE(form.Timer1->isActive());
    EXPECT_EQ(form.lbInfo->text(), "---");
    EXPECT_EQ(form.Memo1->toPlainText(), QString("Open COM%1").arg(Com));

    form.bnOpen->click();
    EXPECT_EQ(form.bnOpen->text(), "Open");
    EXPECT_FALSE(form.PortOpen());
    EXPECT_FALSE(form.bnSend->isEnabled());
    EXPECT_FALSE(form.Timer1->isActive());
    EXPECT_EQ(form.lbInfo->text(), "---");
    EXPECT_EQ(form.Memo1->toPlainText(), QString("Open COM%1\nClose port").arg(Com));
    // Beyond the buttons, the amplifier link's own port has to be closed.
    EXPECT_FALSE(form.AmplifierLink().Port().IsOpen());
  }
}

TEST_F(TerminalWindowTest, SendsTheCommandWithTheChosenTerminator) {
  struct TCase {
    int Terminator;
    bool PrefixNul;
    const char* Command;
    QByteArray Wire;
    const char* Shown;
  };
  // A NUL prefix is sent but never shown, and the echo ends in a line break unless the terminator
  // is None. Wire values holding a NUL give their length, because a C string would end at it. The
  // last case sends the Latin-1 byte E9 as one byte.
  const std::vector<TCase> cases = {
      {TfrmTerm::TermCRLF, true, "About", QByteArray("\0About\r\n", 8), "Send: About\n"},
      {TfrmTerm::TermCRLF, false, "Gain", "Gain\r\n", "Send: Gain\n"},
      {TfrmTerm::TermCR, false, "x", "x\r", "Send: x\n"},
      {TfrmTerm::TermLF, false, "y", "y\n", "Send: y\n"},
      {TfrmTerm::TermNone, false, "About", "About", "Send: About"},
      {TfrmTerm::TermNone, true, "\xe9", QByteArray("\0\xe9", 2), "Send: \xe9"},
  };
  TfrmTerm form;
  OpenPort(form);
  for (const TCase& c : cases) {
    form.rgTerminatorButtons->button(c.Terminator)->click();
    form.cbPrefixNul->setChecked(c.PrefixNul);
    form.edCmd->setText(QString::fromLatin1(c.Command));
    form.bnSend->click();
    // The 1000 wait covers the send. The short read that follows makes sure no extra bytes came
    // after the expected ones.
    EXPECT_EQ(Pty.ReadExactly(int(c.Wire.size()), 1000), c.Wire) << c.Command;
    EXPECT_TRUE(Pty.Read(30).isEmpty()) << c.Command;
    EXPECT_TRUE(form.Memo1->toPlainText().endsWith(QString::fromLatin1(c.Shown))) << c.Command;
  }
}

TEST_F(TerminalWindowTest, TheTimerAppendsWhatArrivesAsItArrives) {
  TfrmTerm form;
  OpenPort(form);
  form.edCmd->setText("About");
  form.bnSend->click();
  // Seven bytes are the "About\r\n" of the default CRLF terminator; they are drained so that they
  // do not linger in the pty.
  Pty.ReadExactly(7, 1000);

  // A reply in two chunks, its CR LF split between them: one line break, nothing added.
  ASSERT_TRUE(Pty.Write("ORCA8X v1\r"));
  ASSERT_TRUE(WaitForMemoEnd(form, "ORCA8X v1\n"));
  // "ORCA8X v1\r" is 10 bytes, so the label shows how many bytes arrived in the last tick.
  EXPECT_EQ(form.lbInfo->text(), "10");
  ASSERT_TRUE(Pty.Write("\nsecond part"));
  ASSERT_TRUE(WaitForMemoEnd(form, "second part"));
  EXPECT_EQ(form.Memo1->toPlainText(),
            QString("Open COM%1\nSend: About\nORCA8X v1\nsecond part").arg(Com));

  // Called directly with nothing pending, a tick counts 0 bytes.
  form.Timer1Timer();
  EXPECT_EQ(form.lbInfo->text(), "0");
  EXPECT_TRUE(form.Timer1->isActive()) << "the timer runs on while the port is open";
}

TEST_F(TerminalWindowTest, APortThatCannotOpenStillShowsOpenAndSaysWhy) {
  // The link points into a missing folder, so resolving COM13 succeeds but opening it fails.
  ASSERT_TRUE(QFile::link(PathOf("nowhere/tty"), PathOf("COM13")));
  TfrmTerm form;
  form.spedPort->setValue(13);
  form.bnOpen->click();
  EXPECT_EQ(form.bnOpen->text(), "Close");
  EXPECT_TRUE(form.bnSend->isEnabled());
  const QStringList memo = form.Memo1->toPlainText().split('\n');
  ASSERT_EQ(memo.size(), 2);
  EXPECT_EQ(memo[0], "Open COM13");
  EXPECT_TRUE(memo[1].startsWith("Port error: ")) << memo[1].toStdString();
  form.bnSend->click();  // into nowhere, silently
  form.Timer1Timer();
  EXPECT_EQ(form.lbInfo->text(), "0");
  // Neither the send nor the tick repeats the open error.
  EXPECT_EQ(form.Memo1->toPlainText().count("Port error: "), 1) << "the error is said once";
  EXPECT_TRUE(form.Memo1->toPlainText().endsWith("Send: ?\n"));
}

}  // namespace
