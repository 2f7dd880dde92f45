// Identifiers of Mirelo's resources, shared by the resource script and the
// program. IDI_ICON2 is deliberately left undefined: the icon group stays a
// named resource, which sorts before every numbered one, so the shell picks
// it as the executable's own icon.
#pragma once

#define IDD_MAIN 101
#define IDI_TRAY 109
