#pragma once

// Everything of the framework layer in one include.
#include "Ledra.h"
#include "XQBase64.h"
#include "XQDate.h"
#include "XQDecode.h"
#include "XQId.h"
#include "XQImageMetadata.h"
#include "XQMain.h"
#include "XQNet.h"
#include "XQPickerable.h"
#include "XQPrecalc.h"
#include "XQPressureTask.h"
#include "XQQueue.h"
#include "XQSaveable.h"
#include "XQShareApp.h"
#include "XQShell.h"
#include "XQText.h"
