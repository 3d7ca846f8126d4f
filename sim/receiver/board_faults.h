#pragma once
// Faults by name, as the standalone receiver takes them on its command line:
//   no-reply[:C]     no reply to command C (any of T e d v g c without C);
//                    a silent 'r' leaves the board held
//   partial:C:N      the reply to C is cut to N bytes (after 'r': the stream
//                    stops after N bytes until the next run)
//   garbage:C        the reply to C (one of T e d v g c r) is noise of the right
//                    length (after 'r': every record is noise until the next run)
//   unplug-on:C      the receiver goes away when command C arrives
//   C may name the arrivals it hits: C@N only the N-th (counting from 1),
//   C@N-M the N-th to the M-th; afterwards the board behaves again.
//   stream-stops:MS  no sample is sent from MS on
//   garbage          a stray byte after every record
//   bad-checksum     the stored calibration block goes out with a wrong checksum
//   unlisted-type    type 0x40, a type no driver knows
//   malformed-type   a type reply that fits neither encoding
//   unplug:MS        the receiver goes away at MS
//   ignore-hold      streaming goes on after 'p'
#include <string>

#include "sim/receiver/receiver_board.h"

namespace wb::receiver {

// Adds the named fault to `config`; false with `error` set when the name or
// its arguments are not understood.
bool ApplyFault(const std::string& name, BoardConfig& config, std::string& error);

}  // namespace wb::receiver
