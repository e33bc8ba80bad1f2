// The whole Vantrel engine: scene board and generator, frame renderer.
#pragma once

#include "vantrel/engine/frame_renderer.h"
#include "vantrel/engine/scene_board.h"
