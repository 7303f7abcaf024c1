/* A drag source for the end-to-end tests: a small window at a given place that
 * offers one address (as text/uri-list and as text) to whatever it is dragged
 * onto. Usage: drag_source <x> <y> <address>. It prints "ready" once it is on
 * the screen and ends on SIGTERM, or after a drag has ended. */
#include <gtk/gtk.h>
#include <stdio.h>
#include <stdlib.h>

static const char *address;

static void on_drag_data_get(GtkWidget *widget, GdkDragContext *context, GtkSelectionData *data,
                             guint info, guint time, gpointer user_data) {
    (void)widget; (void)context; (void)time; (void)user_data;
    if (info == 0) {
        gchar *uris[] = {(gchar *)address, NULL};
        gtk_selection_data_set_uris(data, uris);
    } else {
        gtk_selection_data_set_text(data, address, -1);
    }
}

static void on_drag_end(GtkWidget *widget, GdkDragContext *context, gpointer user_data) {
    (void)widget; (void)context; (void)user_data;
    printf("drag ended\n");
    fflush(stdout);
}

static gboolean on_map(GtkWidget *widget, GdkEvent *event, gpointer user_data) {
    (void)widget; (void)event; (void)user_data;
    printf("ready\n");
    fflush(stdout);
    return FALSE;
}

int main(int argc, char **argv) {
    if (argc != 4) {
        fprintf(stderr, "usage: %s <x> <y> <address>\n", argv[0]);
        return 2;
    }
    gtk_init(&argc, &argv);
    address = argv[3];

    GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "drag source");
    gtk_window_set_default_size(GTK_WINDOW(window), 200, 100);
    gtk_window_move(GTK_WINDOW(window), atoi(argv[1]), atoi(argv[2]));
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);

    GtkWidget *box = gtk_event_box_new();
    gtk_container_add(GTK_CONTAINER(box), gtk_label_new("drag me"));
    gtk_container_add(GTK_CONTAINER(window), box);

    GtkTargetEntry targets[] = {{"text/uri-list", 0, 0}, {"text/plain", 0, 1}};
    gtk_drag_source_set(box, GDK_BUTTON1_MASK, targets, 2,
                        GDK_ACTION_COPY | GDK_ACTION_LINK | GDK_ACTION_MOVE);
    g_signal_connect(box, "drag-data-get", G_CALLBACK(on_drag_data_get), NULL);
    g_signal_connect(box, "drag-end", G_CALLBACK(on_drag_end), NULL);
    g_signal_connect(window, "map-event", G_CALLBACK(on_map), NULL);

    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
