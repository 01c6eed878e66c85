#pragma once
// Connects the account to the controller: its settings and refresh, the
// start-up and hand-over hooks, and the account session the catalogue,
// downloads and online player read. Main thread, before the controller starts.

void ConnectAccount();
