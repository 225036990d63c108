exec sp_attach_db @dbname = N'x', @filename1 = N'/a.mdf', @filename2 = N'/a.ldf' -- c
/* x /* y */ */ dbcc checkdb('x') backup database [x] to disk='y' with init, stats = 10