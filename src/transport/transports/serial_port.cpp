// SPDX-License-Identifier: GPL-2.0-or-later
// "Serial Port": the tty in "transport_address", set to raw bytes with the
// printer's "_serial/..." rate, framing and flow control.
#include <termios.h>
#include <unistd.h>

#include <cstring>
#include <map>

#include "transport_common.h"

using namespace ferljet_transport;

namespace {

// Runs a serial printer port as a loadable transport: init_transport opens the tty, configure
// applies the printer's settings, and the descriptor becomes a TFdStream that is handed back for
// writing. gStream holds the single stream, so a second init_transport is refused until
// exit_transport has deleted the first. A port that cannot be opened or configured is reported
// through Refuse, with its descriptor closed and gStream still null.
constexpr const char* kName = "Serial Port";
TFdStream* gStream = nullptr;

std::string serialSetting(const BMessage* request, const char* key, const char* fallback) {
  std::string value;
  if (ReadPrinterText(PrinterFolder(request), key, &value)) return value;
  return fallback;
}

bool rateFor(const std::string& text, speed_t* speed) {
  static const std::map<std::string, speed_t> rates = {
      {"1200", B1200},   {"2400", B2400},   {"4800", B4800},     {"9600", B9600},     {"19200", B19200},
      {"38400", B38400}, {"57600", B57600}, {"115200", B115200}, {"230400", B230400},
  };
  // The match is on the exact text: "9600" is found, "09600" is not. On a miss *speed stays unset,
  // so the caller must not use it.
  auto it = rates.find(text);
  if (it == rates.end()) return false;
  *speed = it->second;
  return true;
}

// False (with the reason in *why) when a setting holds a value the port
// cannot take.
bool configure(int fd, const BMessage* request, std::string* why) {
  termios tio{};
  // A character device that is not a terminal, such as /dev/null, passes OpenCharDevice but fails
  // here.
  if (::tcgetattr(fd, &tio) != 0) {
    *why = Text(eMsgNotSerialPort);
    return false;
  }
  ::cfmakeraw(&tio);
  // cfmakeraw has just set 8 data bits and no parity, so it must run before the settings below.
  // CLOCAL ignores the modem lines and CREAD enables the receiver.
  tio.c_cflag |= CLOCAL | CREAD;

  std::string rate = serialSetting(request, "_serial/DataRate", "57600");
  speed_t speed;
  if (!rateFor(rate, &speed)) {
    *why = Text(eMsgUnsupportedDataRate, {rate});
    return false;
  }
  ::cfsetispeed(&tio, speed);
  ::cfsetospeed(&tio, speed);

  std::string bits = serialSetting(request, "_serial/DataBits", "8");
  // CSIZE is a field of several bits: with CS8 left in it, OR-ing in CS7 would still mean 8 bits.
  tio.c_cflag &= ~tcflag_t(CSIZE);
  if (bits == "5") tio.c_cflag |= CS5;
  else if (bits == "6") tio.c_cflag |= CS6;
  else if (bits == "7") tio.c_cflag |= CS7;
  else if (bits == "8") tio.c_cflag |= CS8;
  else {
    *why = Text(eMsgUnsupportedDataBits, {bits});
    return false;
  }

  std::string stop = serialSetting(request, "_serial/StopBits", "1");
  if (stop == "1") tio.c_cflag &= ~tcflag_t(CSTOPB);
  else if (stop == "2") tio.c_cflag |= CSTOPB;
  else {
    *why = Text(eMsgUnsupportedStopBits, {stop});
    return false;
  }

  std::string parity = serialSetting(request, "_serial/Parity", "No");
  tio.c_cflag &= ~tcflag_t(PARENB | PARODD);
  if (parity == "No" || parity == "None") {
  } else if (parity == "Even") {
    tio.c_cflag |= PARENB;
  } else if (parity == "Odd") {
    tio.c_cflag |= PARENB | PARODD;
  } else {
    *why = Text(eMsgUnsupportedParity, {parity});
    return false;
  }

  std::string flow = serialSetting(request, "_serial/FlowControl", "No");
  // Both kinds are switched off first, so the chosen one is not combined with what the port had
  // before.
  tio.c_cflag &= ~tcflag_t(CRTSCTS);
  tio.c_iflag &= ~tcflag_t(IXON | IXOFF | IXANY);
  if (flow == "No" || flow == "None") {
  } else if (flow == "Hardware" || flow == "RTS/CTS") {
    tio.c_cflag |= CRTSCTS;
  } else if (flow == "Software" || flow == "XON/XOFF") {
    tio.c_iflag |= IXON | IXOFF;
  } else {
    *why = Text(eMsgUnsupportedFlowControl, {flow});
    return false;
  }

  if (::tcsetattr(fd, TCSANOW, &tio) != 0) {
    *why = Text(eMsgPortRefusedSettings);
    return false;
  }
  return true;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) BDataIO* init_transport(BMessage* request, BMessage* reply) {
  SpeakAs(request);
  if (gStream != nullptr) return Refuse(reply, kName, Text(eMsgPortInUse));
  std::string device = TransportAddress(request, "/dev/ttyS0");
  std::string why;
  int fd = OpenCharDevice(device, true, &why);
  if (fd < 0) return Refuse(reply, kName, why);
  // No stream owns the descriptor yet, so a failure has to close it here.
  if (!configure(fd, request, &why)) {
    ::close(fd);
    return Refuse(reply, kName, device + ": " + why);
  }
  gStream = new TFdStream(fd, false);
  return gStream;
}

extern "C" __attribute__((visibility("default"))) void exit_transport() {
  delete gStream;
  gStream = nullptr;
}
