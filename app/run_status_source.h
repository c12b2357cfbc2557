#pragma once
// The run as the status page shows it, read from the run logic at one moment.

#include "app/run_status.h"

class TRecorder;

TRunStatus RunStatusOf(const TRecorder& recorder);
