/* A tiny C host outside the source tree: it links the installed preview
 * through its package, sends one configuration and checks that the preview
 * answered the way a host expects (ready, then asking for print 0). */
#include <stdio.h>
#include <string.h>

#include <preview_c.h>

static int ready, asked_for_print_0, log_lines;

static int callout(void* user, const char* method, const char* argument) {
    (void)user;
    printf("callout %s %s\n", method, argument);
    if (strcmp(method, "sceneCoordinatorIsReady") == 0) ready = 1;
    if (strcmp(method, "requestTextureForPageAtIndex") == 0 && strcmp(argument, "0") == 0) asked_for_print_0 = 1;
    return 0;
}

static void log_line(void* user, const char* line) {
    (void)user;
    ++log_lines;
    printf("log %s\n", line);
}

int main(void) {
    preview_options options;
    memset(&options, 0, sizeof options);
    options.callout = callout;
    options.log = log_line;
    options.width = 360;
    options.height = 640;
    preview_t* preview = NULL;
    if (preview_create(&options, &preview) != PREVIEW_OK) return 1;
    preview_load_config(preview, "{\"productType\":\"loosePrints\",\"finishType\":\"gloss\",\"productWidth\":0.2,"
                                 "\"productHeight\":0.15,\"numberOfElements\":2}");
    for (int i = 0; i < 5; ++i)
        if (preview_run_frame(preview, 1.f / 60.f) != PREVIEW_OK) return 2;
    preview_destroy(preview);
    if (!ready || !asked_for_print_0 || log_lines == 0) {
        fprintf(stderr, "the preview did not answer: ready %d, asked for print 0 %d, log lines %d\n", ready,
                asked_for_print_0, log_lines);
        return 3;
    }
    return 0;
}
