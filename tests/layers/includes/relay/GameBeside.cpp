#include "../game/Box.h"
