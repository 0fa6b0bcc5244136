// GPcl5eSink: the sink part of the PCL 5e generator, the pipeline's channel
// sink: its byte stream's buffers go to the printer's output channel, and
// the first write failure is latched (see pipeline/channel_sink.h).
#pragma once

#include "pcl/pcl_stream.h"
#include "pipeline/channel_sink.h"

using GPcl5eSink = GChannelSink;
