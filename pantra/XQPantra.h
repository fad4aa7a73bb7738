#pragma once

// Everything of the framework layer in one include.
#include "XQBase64.h"
#include "XQDate.h"
#include "XQDecode.h"
#include "XQId.h"
#include "XQImageMetadata.h"
#include "XQMain.h"
#include "XQNet.h"
#include "XQPrecalc.h"
#include "XQPressureTask.h"
#include "XQQueue.h"
#include "XQSaveable.h"
#include "XQShell.h"
#include "XQText.h"
