#pragma once
// The engine's analytics events go out through the analytics client, with its
// super-properties. The program connects it at start-up.

#include "engine/analytics_sink.h"

engine::AnalyticsSink MixpanelSink();
