// The device state the panel edits: the wave driver's 9-byte codec record and
// the master wave-out volume.
#pragma once

#include "ceplatform.h"

const int CodecRecordSize = 9;

// Positions of the four signed values in CodecSettings; bytes 0, 1, 2, 6 and
// 8 are the driver's own and go back to it as they came.
const int BassByte = 3;
const int TrebleByte = 4;
const int T3DByte = 5;
const int HpVolByte = 7;

extern BYTE CodecSettings[CodecRecordSize];
// Whether a read has delivered the driver's own bytes since the start; until
// one has, they are not the program's to send.
extern bool CodecRecordKnown;
// A 16-bit wave-out level, 0 silent to 0xFFFF full.
extern DWORD MasterVolume;

// Fetches the record and, when the driver gave it, the left channel's volume.
bool ReadCodecSettings();
// Sends the record and, when the driver took it, sets both channels' volume.
// A first write with no successful read before it fetches the driver's own
// bytes first, and sends nothing when they cannot be read.
bool ApplyCodecSettings();
