#pragma once
// The last minutes of every channel of a run as one picture, for a viewer
// that is not the window (the status page): a band per channel, each drawn as
// its minimum/maximum per pixel column and scaled to what it shows. Drawn
// without a display and without text, so no font is needed.

#include <QImage>

struct TRunBuffers;

QImage DrawRecentStrips(const TRunBuffers& data, double seconds = 300, int width = 900,
                        int bandHeight = 90);
