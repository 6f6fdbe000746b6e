// The rule for every address the gateway code sends secrets to (the gateway itself, a data centre,
// an agent core's gateway address, the token endpoint, the cloud identity service): "https", or
// "http" only for a loopback host (127.0.0.0/8, ::1, "localhost"), where test servers run.
#pragma once

class NURL;

bool qdgsIsAcceptableAddress(NURL* url);
