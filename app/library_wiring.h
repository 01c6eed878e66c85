#pragma once
// Plugs the soundset library into the controller: the catalogue refresh and
// the search engine hooks, the settings the library reads, the conductor's
// loaded soundsets and the custom-settings store. Main thread, before the
// controller starts.

void ConnectLibrary();
