#pragma once
// The run as the status page shows it, read from the run logic at one moment.

#include "app/run_status.h"

class TRecorder;

// waiting: the run waits for its lost device to come back.
TRunStatus RunStatusOf(const TRecorder& recorder, bool waiting = false);
