#include "game/Box.h"
