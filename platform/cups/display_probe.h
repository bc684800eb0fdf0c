// Whether the X display that GTK would open answers, asked with bounded
// waits before GTK opens it (Xlib's own connection waits for ever on a server
// that takes the connection and never replies).
//
// DISPLAY is read as Xlib reads it: ":n" and "unix:n" are the local socket
// (Linux's abstract one, then /tmp/.X11-unix/Xn, then TCP on this machine),
// "host:n" TCP port 6000 + n on host, "/path:n" that socket; a screen number
// after a dot is ignored. The probe connects and sends the X connection
// setup without authorisation; any reply (accepted, refused, or asking to
// authenticate) is an answer.
#pragma once

namespace tarnwick::cups {

enum class DisplayProbe { Answers, Silent, NotUnderstood };

constexpr int kDisplayWaitMilliseconds = 5000;

// Answers or Silent within about timeoutMs (for each address tried);
// NotUnderstood for a name it does not read (DECnet "host::n", ...), which
// it leaves to Xlib.
DisplayProbe ProbeDisplay(const char* display, int timeoutMs);

}  // namespace tarnwick::cups
