// Everything a Tarn program reaches of the system API library.
#pragma once

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "platform/cstring.h"
#include "platform/kernel_log.h"
#include "platform/key_info.h"
#include "platform/keys.h"
#include "platform/list.h"
#include "platform/memory_map.h"
#include "platform/message.h"
#include "platform/message_info.h"
#include "platform/ports.h"
#include "platform/programs.h"
#include "platform/screen.h"
#include "platform/startup.h"
