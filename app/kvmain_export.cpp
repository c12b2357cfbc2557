// The window's way into the export window: the loaded file or the last recording.
#include <QFileInfo>

#include "app/kvmain.h"
#include "app/recorder.h"
#include "files/data_file.h"
#include "platform/seams.h"
#include "windows/kvexport.h"

void TfrmMain::bnExportClick() {
  TDialogs& dialogs = *Seams().Dialogs;
  // The run's file is still being written, and the export reads block by block.
  if (Recorder->IsBusy()) {
    dialogs.Message(QStringLiteral("A recording cannot be exported while a run is going on."));
    return;
  }
  TfrmExport form(this);
  if (!LoadedFile.isEmpty()) {
    // An old-style file tells neither; what the loader was told holds for the export too.
    if (IsOldStyleDataFile(LoadedFile))
      form.SetRecording(LoadedFile, LoadedChannels, LoadedRate);
    else
      form.SetRecording(LoadedFile);
  } else if (QFileInfo(Recorder->DataFileName()).isFile()) {
    form.SetRecording(Recorder->DataFileName());
  }
  dialogs.RunModal(form);
}
