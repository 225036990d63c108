select spid from sysprocesses where dbid in (select dbid from sysdatabases where name = N'a''b')
Kill 52