// The managed-object layer and the toolkit interface, all in one include.
#pragma once

#include "platform/managed/array.h"
#include "platform/managed/array_list.h"
#include "platform/managed/event_handler.h"
#include "platform/managed/forms/application.h"
#include "platform/managed/forms/bitmap.h"
#include "platform/managed/forms/control.h"
#include "platform/managed/forms/drawing.h"
#include "platform/managed/forms/form.h"
#include "platform/managed/forms/graphics.h"
#include "platform/managed/forms/label.h"
#include "platform/managed/forms/timer.h"
#include "platform/managed/object.h"
#include "platform/managed/pointer.h"
#include "platform/managed/program.h"
#include "platform/managed/system_string.h"
