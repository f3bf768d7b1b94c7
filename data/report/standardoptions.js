// Report script of Quorvale's batch checker.
//
// Every report page loads this file from beside the report, by a relative
// name, so the pages work from a local folder with no network.  It does
// nothing by itself: to add behaviour of your own to the report pages, name
// your own script (a local file is copied beside the report) in the batch
// checker's report script option, or edit this copy.
