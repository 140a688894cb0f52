#pragma once
// Counts every render call by eye and logs the first few, every 120th and the first right eyes, so a
// log shows whether and how the host renders stereo.
void count_render_eye(int raw_eye, bool provided, double time, bool thumbnail);
