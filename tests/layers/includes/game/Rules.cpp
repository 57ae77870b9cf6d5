// Every way a rules file may include: its own folder from the root and beside
// it, the keyboard state, the standard library and Boost.
#include "Box.h"
#include "game/Box.h"
#include "platform/Keyboard.h"

#include <boost/json.hpp>
#include <vector>
